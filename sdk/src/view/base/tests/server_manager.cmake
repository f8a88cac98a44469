# The connection thread's signals into the state machine, emitted by the test from another
# thread; no device service.
vell_add_gtest(vell_server_manager_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_manager_test.cpp
  LIBS vell_sdk)
# The connection thread against the simulator on the fixed port, through the classroom
# fixture. Not in the TSan run yet: the client's signals reach the main thread through Qt's
# posted-event list, whose lock TSan does not see in Debian's Qt, and the event's slot object
# is allocated in an unexported function of libQt6Core that a suppression cannot name.
vell_add_gtest(vell_server_manager_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_manager_service_test.cpp
  LIBS vell_sdk vell_test_classroom vell_test_log_capture)
if(TARGET pilot-sim)
  add_dependencies(vell_server_manager_service_test pilot-sim)
endif()
