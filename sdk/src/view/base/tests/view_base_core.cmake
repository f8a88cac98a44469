# The SDK core's share of the views' base kit: the style-sheet manager (with test sheets in a
# resource prefix of their own) and the seat-outline lookups without a main window.
vell_add_gtest(vell_view_base_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/view_base_core_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/style_test.qrc
  LIBS vell_core
  QT)
set_target_properties(vell_view_base_core_test PROPERTIES AUTORCC ON)
