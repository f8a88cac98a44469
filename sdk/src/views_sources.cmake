# Files of vell_views, the views. Listed by file, because sdk/src/view/ also holds files of
# vell_core and vell_model.
set(d ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VELL_VIEWS_SOURCES
  ${d}/view/base/animation_image_view.cpp
  ${d}/view/base/capture_tips_view.cpp
  ${d}/view/base/drop_shadow_image.cpp
  ${d}/view/base/font_substitutions.cpp
  ${d}/view/base/graphics_drop_shadow_effect.cpp
  ${d}/view/base/graphics_shadow_manager.cpp
  ${d}/view/base/graphics_view.cpp
  ${d}/view/base/indicator_progress_view.cpp
  ${d}/view/base/pixmap_drop_shadow_filter.cpp
  ${d}/view/base/pixmap_filter.cpp
  ${d}/view/base/rounded_rect_shadow.cpp
  ${d}/view/base/scalable_button.cpp
  ${d}/view/base/scalable_transable_bgdfillable_button.cpp
  ${d}/view/base/scalable_transable_button.cpp
  ${d}/view/base/shadow_blur.cpp
  ${d}/view/base/shadow_cache.cpp
  ${d}/view/base/shadow_key.cpp
  ${d}/view/base/shadow_pixels.cpp
  ${d}/view/base/styleable_button.cpp
  ${d}/view/base/throbber.cpp
  ${d}/view/base/toast.cpp
  ${d}/view/base/toast_view.cpp
  ${d}/view/base/tools_view.cpp
  ${d}/view/base/tools_view_button.cpp
  ${d}/view/base/ui_text.cpp
  ${d}/view/base/view.cpp
  ${d}/view/base/view_meta_types.cpp
  ${d}/view/base/z_base_dialog.cpp
  ${d}/view/base/z_base_full_screen_widget.cpp
  ${d}/view/base/z_data_handle_csv.cpp
  ${d}/view/base/z_message_box.cpp
  ${d}/view/base/z_pop_dialog.cpp
  ${d}/view/base/z_return_manager.cpp
  ${d}/view/patrollesson/item_view.cpp
  ${d}/view/preview/ffmpeg_media_player.cpp
  ${d}/view/preview/frame_mailbox.cpp
  ${d}/view/preview/live_stream_player.cpp
  ${d}/view/preview/media_engine_ffmpeg.cpp
  ${d}/view/preview/media_player.cpp
  ${d}/view/preview/picture_converter.cpp
  ${d}/view/preview/widget_renderer.cpp
)
