# The notify channel against a small device service end in the test.
vell_add_gtest(notify_channel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notify_channel_test.cpp
  LIBS pilot_client vell_test_log_capture
  LABELS threads)
# The same against the built simulator.
vell_add_gtest(notify_channel_sim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notify_channel_sim_test.cpp
  LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE)
add_dependencies(notify_channel_sim_test pilot-sim)
