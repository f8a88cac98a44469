# The connection registry and eco mode, against the simulator.
vell_add_gtest(pilot_registry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zclient_manager_test.cpp
  LIBS pilot_client vell_test_pilot_sim vell_test_log_capture
  LABELS threads
  PILOT_SERVICE)
add_dependencies(pilot_registry_test pilot-sim)
