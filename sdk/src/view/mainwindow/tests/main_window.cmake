# The library's main window on the offscreen platform: one per process, its page, its show and
# hide signal, the state tasks after the first painted tile (the device-mode toast), and the
# tile lookups behind ItemPolygonById / ItemRectById.
vell_add_gtest(vell_main_window_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
  LIBS vell_views vell_test_log_capture Qt6::Test)
