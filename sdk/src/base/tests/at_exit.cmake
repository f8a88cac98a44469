# The at-exit manager and the lazy singletons, including a whole program torn down by its
# static at-exit manager.
add_executable(vell_static_teardown_child ${CMAKE_CURRENT_LIST_DIR}/static_teardown_child.cpp)
target_link_libraries(vell_static_teardown_child PRIVATE vell_core vell_warnings)
set_target_properties(vell_static_teardown_child PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)

vell_add_gtest(vell_at_exit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/at_exit_manager_test.cpp
  LIBS vell_core vell_test_log_capture
  LABELS threads)
add_dependencies(vell_at_exit_test vell_static_teardown_child)
target_compile_definitions(vell_at_exit_test PRIVATE
  VELL_STATIC_TEARDOWN_CHILD="$<TARGET_FILE:vell_static_teardown_child>")
