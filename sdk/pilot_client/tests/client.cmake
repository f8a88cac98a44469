# The Thrift connection: its connect budget without a service, and every wrapper, the
# observers, the loss detection and the broken-connection rules against the simulator.
vell_add_gtest(zthrift_client_connect_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zthrift_client_connect_test.cpp
  LIBS pilot_client vell_test_log_capture
  LABELS threads)

vell_add_gtest(zthrift_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zthrift_client_test.cpp
  LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(zthrift_client_test pilot-sim)
endif()
