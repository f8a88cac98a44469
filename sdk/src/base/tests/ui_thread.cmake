# Main-thread dispatch, with a QApplication on the offscreen platform.
vell_add_gtest(vell_ui_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_thread_test.cpp
  LIBS vell_core vell_test_log_capture
  QT
  LABELS threads)
