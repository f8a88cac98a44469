# The capture diagnostics panel with the layout, captures and pages from the simulator.
vell_add_gtest(vell_capture_status_view_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_status_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
