# The overview's layout arithmetic alone.
vell_add_gtest(vell_patrol_lesson_geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/patrol_lesson_geometry_test.cpp
  LIBS vell_views)

# The selection popup over the scene in a plain graphics view, with layouts and pictures fed
# straight into the seat layout and the video frame managers.
vell_add_gtest(vell_selected_items_view_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/selected_items_view_test.cpp
  LIBS vell_views Qt6::Test)

# The scene against the simulator's desk and folder classrooms, its fused frame scaled by the
# real workers (run under ASan). Not labelled `threads`: under TSan the popup's connection to
# the facade's video images, made on the main thread while the frame reader emits that signal,
# meets the emission in Qt's connection list, inside unnamed frames of Debian's QtCore (its
# locking is invisible to TSan), so the report cannot be suppressed by a Qt function name.
vell_add_gtest(vell_patrol_lesson_scene_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/patrol_lesson_scene_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
