# The device status tiles and their blink clock on the offscreen platform.
vell_add_gtest(vell_device_tiles_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_view_test.cpp
  LIBS vell_views Qt6::Test)
# The boot dialog and the reconnect overlay under the library's application object (one per
# process, with the test's `detect-device-time`), with states emitted by the test or from the
# simulator. The plain main: each test makes its QApplication with its own command line.
vell_add_gtest(vell_devices_view_test PILOT_SERVICE NAMED_PARAMS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
