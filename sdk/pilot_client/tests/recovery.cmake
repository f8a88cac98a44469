# The facade's recovery after a lost service, against the simulator the facade starts: restart,
# reconnect, replay, the ends of the reconnect loop, and crashes in a row. Every TEST runs in
# its own process (the facade is destroyed once per process) and holds the service lock.
vell_add_gtest(pilot_recovery_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_test.cpp
  LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE
  TIMEOUT 900)
if(TARGET pilot-sim)
  add_dependencies(pilot_recovery_test pilot-sim)
endif()
