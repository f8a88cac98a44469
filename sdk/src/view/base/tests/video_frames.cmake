# Desk video frames and per-seat crops, frames handed in directly and on reader threads of the
# test; the reader, extraction and main threads run together, so TSan runs them too.
vell_add_gtest(vell_video_frame_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_video_frame_manager_test.cpp
  LIBS vell_model vell_test_log_capture)
vell_add_gtest(vell_item_video_frame_test QT LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_video_frame_manager_test.cpp
  LIBS vell_model vell_test_log_capture)
# The allocator refusing a seat buffer's growth, in a program of its own: it asks the address
# sanitizer to return null for refused allocations instead of ending the process.
vell_add_gtest(vell_item_image_allocation_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_image_allocation_test.cpp
  LIBS vell_model vell_test_log_capture)
# Desk frames from the simulator's frame channel, in desk mode, with the seat layout; the
# frame reader, the layout thread and the main thread run together, so TSan runs it too.
vell_add_gtest(vell_desk_video_frame_service_test QT PILOT_SERVICE LABELS threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_video_frame_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
if(TARGET pilot-sim)
  add_dependencies(vell_desk_video_frame_service_test pilot-sim)
endif()
