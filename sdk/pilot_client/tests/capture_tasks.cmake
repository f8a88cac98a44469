# The capture task bookkeeping.
vell_add_gtest(capture_tasks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_tasks_manager_test.cpp
  LIBS pilot_client vell_test_log_capture
  LABELS threads)
