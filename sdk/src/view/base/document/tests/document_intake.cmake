# The document intake and the built-in document resources; against the simulator through the
# classroom fixture, and in-process with records built as the facade builds them.
vell_add_gtest(vell_document_intake_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_intake_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)

vell_add_gtest(vell_document_intake_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_intake_threads_test.cpp
  LIBS vell_model
  LABELS threads)
