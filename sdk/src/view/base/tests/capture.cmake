# Capture task ids, and the capture-document manager's status records with reports handed in.
vell_add_gtest(vell_capture_model_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_task_id_manager_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_status_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_type_test.cpp
  LIBS vell_model vell_test_log_capture)
# The capture-document manager against the simulator through the classroom fixture. Not in the
# TSan run: its signals carry their arguments from the request worker and the client's
# document threads to the main thread, and Qt allocates each argument's copy on the sending
# thread and reads it in its queued-slot dispatch (QObject::event) on the main thread, with
# only Qt's own lock between them, which TSan does not see in Debian's Qt. A suppression would
# have to name QObject::event and so hide every queued slot's races.
vell_add_gtest(vell_capture_document_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_document_manager_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
