# Starting, tying, scanning and ending processes, and module paths. The helper programs are
# real children of the tests.
add_executable(vell_process_probe ${CMAKE_CURRENT_LIST_DIR}/process_probe.cpp)
target_link_libraries(vell_process_probe PRIVATE vell_warnings)
set_target_properties(vell_process_probe PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)

add_executable(vell_process_host ${CMAKE_CURRENT_LIST_DIR}/process_host.cpp)
target_link_libraries(vell_process_host PRIVATE vell_platform vell_warnings)
set_target_properties(vell_process_host PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)

add_library(vell_process_test_module SHARED ${CMAKE_CURRENT_LIST_DIR}/process_test_module.cpp)
target_link_libraries(vell_process_test_module PRIVATE vell_platform vell_warnings)
set_target_properties(vell_process_test_module PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)

vell_add_gtest(vell_platform_process_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/process_launcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_job_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_path_test.cpp
  LIBS vell_platform vell_process_test_module
  LABELS threads)
add_dependencies(vell_platform_process_test vell_process_probe vell_process_host)
target_compile_definitions(vell_platform_process_test PRIVATE
  VELL_PROCESS_PROBE="$<TARGET_FILE:vell_process_probe>"
  VELL_PROCESS_HOST="$<TARGET_FILE:vell_process_host>"
  VELL_PROCESS_TEST_MODULE="$<TARGET_FILE:vell_process_test_module>")
