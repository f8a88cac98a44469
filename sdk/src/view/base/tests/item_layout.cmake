# The seat layout in-process: layouts applied through the test peer, bad input, the device-mode
# predicates, the geometry seams, and lookups racing the layout thread.
vell_add_gtest(vell_item_layout_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_layout_manager_test.cpp
  LIBS vell_model vell_test_log_capture)
# The seat layout against the simulator, started by the classroom fixture; its layout thread
# runs beside the service client's threads, so TSan runs it too.
vell_add_gtest(vell_item_layout_service_test QT PILOT_SERVICE LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_layout_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
if(TARGET pilot-sim)
  add_dependencies(vell_item_layout_service_test pilot-sim)
endif()
