# The bounded wait for the host's task ids (threads: the late function runs on after the call).
vell_add_gtest(vell_call_with_time_out_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_with_time_out_test.cpp
  LIBS vell_core
  LABELS threads)
