# The library's main window on the offscreen platform: one per process, its page, its show and
# hide signal, the state tasks after the first painted tile (the device-mode toast), and the
# tile lookups behind ItemPolygonById / ItemRectById.
vell_add_gtest(vell_main_window_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
  LIBS vell_views vell_test_log_capture Qt6::Test)
# The main window's live streams against the simulator: StartItemLive, the desk live preview it
# shows, the stops after a close and the selection popup's "live" (large views: not a TSan
# program).
vell_add_gtest(vell_main_window_live_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_live_test.cpp
  LIBS vell_views vell_test_classroom vell_test_log_capture Qt6::Test)

# The bring-to-front on a real X display: label `xvfb`, run under xvfb-run (skipped without a
# display). It reads the windows' stacking order from the X server.
vell_add_gtest(vell_main_window_xvfb_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_xvfb_test.cpp
  LIBS vell_views Qt6::Test xcb
  LABELS xvfb)
