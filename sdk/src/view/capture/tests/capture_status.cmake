# The capture status overlay, the patrol tool widget and the close frame, on the offscreen
# platform, with captures through the simulator and the real model.
vell_add_gtest(vell_capture_status_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_status_item_view_test.cpp
  LIBS vell_views vell_test_classroom vell_test_log_capture Qt6::Test)
