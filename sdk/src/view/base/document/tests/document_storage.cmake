# The disk cache and its input/output workers, on real files.
vell_add_gtest(vell_document_storage_test QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_image_io_manager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_local_storage_test.cpp
  LIBS vell_model vell_test_log_capture)

vell_add_gtest(vell_document_storage_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_storage_threads_test.cpp
  LIBS vell_model vell_test_log_capture
  LABELS threads)
