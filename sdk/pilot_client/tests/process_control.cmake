# Process control: starting and ending the device service, its location and environment.
vell_add_gtest(pilot_process_control_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/zsystem_helper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_location_test.cpp
  LIBS pilot_client vell_test_log_capture
  LABELS threads)
add_dependencies(pilot_process_control_test vell_process_probe)
target_compile_definitions(pilot_process_control_test PRIVATE
  VELL_PROCESS_PROBE="$<TARGET_FILE:vell_process_probe>")
