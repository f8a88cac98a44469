# The document model: page images on real files, the codec registry, documents, pages,
# metadata and cache records.
vell_add_gtest(vell_document_model_test QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_image_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_model_test.cpp
  LIBS vell_model)

vell_add_gtest(vell_document_model_threads_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_model_threads_test.cpp
  LIBS vell_model
  LABELS threads)
