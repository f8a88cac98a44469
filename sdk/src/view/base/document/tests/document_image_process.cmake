# The scaling workers: results, tokens and observers.
vell_add_gtest(vell_document_image_process_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_image_process_test.cpp
  LIBS vell_model
  LABELS threads)
