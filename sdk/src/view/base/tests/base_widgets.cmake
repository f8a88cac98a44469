# The views' base widgets and buttons, grabbed and driven on the offscreen platform, and the
# CSV reader and writer on real files.
vell_add_gtest(vell_views_widgets_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/buttons_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/throbber_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/z_data_handle_csv_test.cpp
  LIBS vell_views Qt6::Test
  QT)
