# Capture sheets and requests against the simulator, through the classroom fixture.
vell_add_gtest(vell_capture_manager_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_manager_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
# The same, for what crosses threads: the blocked main thread, the worker's queued signals,
# requests made off the main thread.
vell_add_gtest(vell_capture_request_threads_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_request_threads_test.cpp
  LIBS vell_test_classroom vell_test_log_capture
  LABELS threads)
