# The connection thread's signals into the state machine, emitted by the test from another
# thread; no device service.
vell_add_gtest(vell_server_manager_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_manager_test.cpp
  LIBS vell_sdk)
# The connection thread against the simulator on the fixed port, through the classroom
# fixture; its signals cross from its own thread to the main thread, so TSan runs it too.
vell_add_gtest(vell_server_manager_service_test QT PILOT_SERVICE LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_manager_service_test.cpp
  LIBS vell_sdk vell_test_classroom vell_test_log_capture)
if(TARGET pilot-sim)
  add_dependencies(vell_server_manager_service_test pilot-sim)
endif()
