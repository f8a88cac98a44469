# The item tile of the classroom overview in a plain graphics scene on the offscreen platform,
# with pictures from the desk and item video frame managers fed through their own input.
vell_add_gtest(vell_item_view_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_view_test.cpp
  LIBS vell_views Qt6::Test)
