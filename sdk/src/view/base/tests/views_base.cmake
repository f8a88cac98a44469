# The views' base kit: style sheets and drawn images, text helpers and fonts, translations of
# the views' texts, drop shadows. The shadow worker's tests are threaded (also run under TSan).
vell_add_gtest(vell_views_base_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drop_shadow_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/style_sheets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/view_translations_test.cpp
  LIBS vell_views Qt6::Test
  QT NAMED_PARAMS)
target_compile_definitions(vell_views_base_test PRIVATE
  VELL_LUPDATE="$<TARGET_FILE:Qt6::lupdate>"
  VELL_VIEW_SOURCE_DIR="${PROJECT_SOURCE_DIR}/sdk/src/view"
  VELL_SOURCE_INCLUDE_DIR="${PROJECT_SOURCE_DIR}/sdk/src"
  VELL_ZH_CN_TS="${PROJECT_SOURCE_DIR}/sdk/resources/languages/vell.ui_zh_CN.ts")

vell_add_gtest(vell_views_shadow_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_shadow_manager_test.cpp
  LIBS vell_views vell_test_log_capture Qt6::Test
  QT
  LABELS threads)
