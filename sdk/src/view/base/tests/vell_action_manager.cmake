# The view controller with the application object started (standalone) against the simulator
# on the fixed port. Not in the TSan run yet, for the reason given in server_manager.cmake (Qt's
# posted-event hand-over from the client's threads).
vell_add_gtest(vell_action_manager_service_test PILOT_SERVICE NAMED_PARAMS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vell_action_manager_service_test.cpp
  LIBS vell_sdk vell_test_log_capture vell_test_pilot_sim)
if(TARGET pilot-sim)
  add_dependencies(vell_action_manager_service_test pilot-sim)
endif()
