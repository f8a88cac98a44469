# The document cards and the captured page, in a graphics scene on the offscreen platform, with
# pages from the simulator through the real intake and memory cache.
vell_add_gtest(vell_document_items_test QT PILOT_SERVICE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_item_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/captured_document_item_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)

# Cards deleted while the cache's loaders still announce their copies (run under ASan). Not
# labelled `threads`: under TSan the loaders' queued signals and the main thread's own posted
# events meet in Qt's posted-event list, whose insert is an unnamed frame of Debian's QtCore
# (its lock is invisible to TSan), so the report cannot be suppressed by a Qt function name.
vell_add_gtest(vell_document_items_threads_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_items_threads_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
