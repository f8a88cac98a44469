# The document cards and the captured page, in a graphics scene on the offscreen platform, with
# pages from the simulator through the real intake and memory cache.
vell_add_gtest(vell_document_items_test QT PILOT_SERVICE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_item_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/captured_document_item_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)

# Cards deleted while the cache's loaders still announce their copies.
vell_add_gtest(vell_document_items_threads_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_items_threads_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test
  LABELS threads)
