# The capture diagnostics panel with the layout, captures and pages from the simulator. Not in
# the TSan run: the panel lives on the main thread, and the model's signals reach it through
# Qt's queued hand-over from the request worker and the document poll thread, whose lock TSan
# does not see in Debian's Qt (as for vell_capture_document_service_test).
vell_add_gtest(vell_capture_status_view_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_status_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
