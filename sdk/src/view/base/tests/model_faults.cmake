# Fault runs of the classroom model against the simulator: a service crash in the middle of a
# capture (the facade starts the service, its recovery restarts it), a full disk during the
# intake, an item folder that cannot be made. Long waits for the client's recovery: the label
# keeps the program out of the ASan suite; the test command runs it beside the TSan suite
# (`ctest --preset faults`). The time-out is a hang guard per case.
vell_add_gtest(vell_model_fault_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_faults_test.cpp
  LIBS vell_test_classroom vell_test_log_capture
  LABELS faults
  NAMED_PARAMS
  TIMEOUT 300)
if(TARGET pilot-sim)
  add_dependencies(vell_model_fault_test pilot-sim)
endif()
