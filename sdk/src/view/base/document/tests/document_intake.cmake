# The document intake and the built-in document resources; against the simulator through the
# classroom fixture, and in-process with records built as the facade builds them.
# Not in the TSan run: the client's four document threads post the intake's queued signals to
# the main thread at once, and Qt then moves its posted-event list in place, inside one of Qt's
# own unexported functions that a suppression cannot name; its lock TSan does not see.
vell_add_gtest(vell_document_intake_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_intake_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)

vell_add_gtest(vell_document_intake_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_intake_threads_test.cpp
  LIBS vell_model
  LABELS threads)
