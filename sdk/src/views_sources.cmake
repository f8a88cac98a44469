# Files of vell_views, the views. Listed by file, because sdk/src/view/ also holds files of
# vell_core and vell_model.
set(d ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VELL_VIEWS_SOURCES
  ${d}/view/base/drop_shadow_image.cpp
  ${d}/view/base/font_substitutions.cpp
  ${d}/view/base/graphics_drop_shadow_effect.cpp
  ${d}/view/base/graphics_shadow_manager.cpp
  ${d}/view/base/pixmap_drop_shadow_filter.cpp
  ${d}/view/base/pixmap_filter.cpp
  ${d}/view/base/rounded_rect_shadow.cpp
  ${d}/view/base/shadow_blur.cpp
  ${d}/view/base/shadow_cache.cpp
  ${d}/view/base/shadow_key.cpp
  ${d}/view/base/shadow_pixels.cpp
  ${d}/view/base/ui_text.cpp
  ${d}/view/base/view_meta_types.cpp
)
