vell_add_gtest(vell_ui_config_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_config_test.cpp
  LIBS vell_core vell_test_log_capture)
