vell_add_gtest(vell_at_exit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/at_exit_manager_test.cpp
  LIBS vell_core vell_test_log_capture)
