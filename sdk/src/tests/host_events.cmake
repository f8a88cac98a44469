# The events to the host: model signals to C records on the callback thread, in-process.
vell_add_gtest(vell_host_events_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_events_test.cpp
  LIBS vell_sdk vell_test_log_capture)
