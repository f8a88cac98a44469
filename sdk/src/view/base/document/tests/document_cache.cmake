# The document memory cache, on real files through the disk cache.
vell_add_gtest(vell_document_cache_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_cache_manager_test.cpp
  LIBS vell_model vell_test_log_capture)

vell_add_gtest(vell_document_cache_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_cache_manager_threads_test.cpp
  LIBS vell_model vell_test_log_capture
  LABELS threads)
