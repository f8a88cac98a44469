# The wire conversions of util/thrift_utils.
vell_add_gtest(thrift_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thrift_utils_test.cpp
  LIBS pilot_client vell_test_log_capture)
