# The crash child exports its symbols (-rdynamic) so the reports' backtraces name its functions.
add_executable(vell_crash_child ${CMAKE_CURRENT_LIST_DIR}/crash_child.cpp)
target_link_libraries(vell_crash_child PRIVATE vell_core vell_warnings)
set_target_properties(vell_crash_child PROPERTIES ENABLE_EXPORTS ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

vell_add_gtest(vell_crash_report_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_report_handler_test.cpp
  LIBS vell_core NAMED_PARAMS)
target_compile_definitions(vell_crash_report_test PRIVATE
  VELL_CRASH_CHILD="$<TARGET_FILE:vell_crash_child>")
add_dependencies(vell_crash_report_test vell_crash_child)
