# Bounded fault runs of the facade against the simulator it starts: a crash during a capture,
# a hang of every method the client issues, the notify channel cut mid-message and every
# malformed reply. Every TEST runs in its own process and holds the service lock; the time-out
# is a hang guard per case. The label keeps the program out of the ASan suite: the test
# command runs it on its own beside the TSan suite (`ctest --preset faults`).
vell_add_gtest(pilot_client_fault_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp
  LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
  LABELS faults
  PILOT_SERVICE
  NAMED_PARAMS
  TIMEOUT 120)
if(TARGET pilot-sim)
  add_dependencies(pilot_client_fault_test pilot-sim)
endif()
