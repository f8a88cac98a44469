# The application object: its options, switches, names, fonts and translations without the
# device service, and its whole start-up and shut-down against the service the facade starts
# (each case in its own process; one QApplication and one client start per process).
vell_add_gtest(vell_application_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_options_test.cpp
  LIBS vell_model vell_test_log_capture
  NAMED_PARAMS)

vell_add_gtest(vell_application_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_start_test.cpp
  LIBS vell_model vell_test_log_capture vell_test_pilot_sim
  NAMED_PARAMS
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(vell_application_start_test pilot-sim)
endif()
