# Files of vell_views, the views. Listed by file, because sdk/src/view/ also holds files of
# vell_core and vell_model.
set(d ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VELL_VIEWS_SOURCES
  ${d}/view/preview/ffmpeg_media_player.cpp
  ${d}/view/preview/frame_mailbox.cpp
  ${d}/view/preview/live_stream_player.cpp
  ${d}/view/preview/media_engine_ffmpeg.cpp
  ${d}/view/preview/media_player.cpp
  ${d}/view/preview/picture_converter.cpp
  ${d}/view/preview/widget_renderer.cpp
)
