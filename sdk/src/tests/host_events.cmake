# The events to the host: model signals to C records on the callback thread, in-process.
vell_add_gtest(vell_host_events_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_events_test.cpp
  LIBS vell_sdk vell_test_log_capture)
# Against the simulator: the seat layout's thread, the request worker and the intake emit.
vell_add_gtest(vell_host_events_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_events_service_test.cpp
  LIBS vell_sdk vell_test_classroom vell_test_log_capture)
if(TARGET pilot-sim)
  add_dependencies(vell_host_events_service_test pilot-sim)
endif()
# Many documents from four threads at once; runs under TSan too.
vell_add_gtest(vell_host_events_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_events_threads_test.cpp
  LIBS vell_sdk
  LABELS threads)
