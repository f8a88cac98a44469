# Capture task ids, and the capture-document manager's status records with reports handed in.
vell_add_gtest(vell_capture_model_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_task_id_manager_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_status_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_type_test.cpp
  LIBS vell_model vell_test_log_capture)
# The capture-document manager against the simulator through the classroom fixture. Not in the
# TSan run yet: its signals cross threads through Qt's posted-event list, whose lock TSan does
# not see in Debian's Qt, and the suppression file for Qt's own frames is still to come.
vell_add_gtest(vell_capture_document_service_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_document_manager_service_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
