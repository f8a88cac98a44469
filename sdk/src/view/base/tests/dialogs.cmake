# The overlay and dialog bases, the popup registry, the message box, toasts and the capture
# tips, shown, grabbed and driven on the offscreen platform.
vell_add_gtest(vell_views_dialogs_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture_tips_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_bases_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/z_message_box_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/toast_test.cpp
  LIBS vell_views Qt6::Test
  QT)
