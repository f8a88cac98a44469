# The app-base facade: its callback entries called directly (no service), and the facade
# over the device service client against the simulator (each case in its own process, since
# the client is destroyed once per process).
vell_add_gtest(vell_app_interface_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_interface_handlers_test.cpp
  LIBS vell_core vell_test_log_capture
  LABELS threads
  QT)

vell_add_gtest(vell_app_interface_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_interface_service_test.cpp
  LIBS vell_core vell_test_log_capture vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE
  QT)
if(TARGET pilot-sim)
  add_dependencies(vell_app_interface_service_test pilot-sim)
endif()
