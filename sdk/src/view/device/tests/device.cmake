# The device records, and the device manager's handlers, error timers and voice prompts with
# the facade's signals emitted by the test.
vell_add_gtest(vell_device_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/device_manager_test.cpp
  LIBS vell_model vell_test_log_capture
  LABELS threads)
# The device manager against the simulator, started as the application's start-up starts it.
vell_add_gtest(vell_device_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_manager_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
