# The classroom overview page, frame and view, inside the main window on the offscreen
# platform, against the simulator: the fusion sizes in the journal, clicks, the size signal,
# the milestones, the tool widget, capture statuses, capture requests and the tile lookups.
# Not labelled `threads`: laying the tiles out paints their frame image on Qt's pooled threads,
# whose hand-overs TSan sees only as unnamed frames of Debian's QtCore (nothing to suppress by
# a Qt function name).
vell_add_gtest(vell_patrol_lesson_test QT PILOT_SERVICE NAMED_PARAMS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/patrol_lesson_view_test.cpp
  LIBS vell_views vell_test_classroom vell_test_log_capture Qt6::Test)
