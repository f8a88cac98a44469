# The media players: the frame mailbox, the widget renderer, and the players against the
# simulator's live MJPEG streams (the decode thread's hand-offs also run under TSan).
vell_add_gtest(vell_preview_test QT PILOT_SERVICE NAMED_PARAMS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_mailbox_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/picture_converter_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/widget_renderer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/media_player_test.cpp
  LIBS vell_views vell_test_pilot_sim vell_test_log_capture Qt6::Test
       PkgConfig::FFMPEG
  LABELS threads)
# One stream picture decoded and converted as the decode thread does it, against a plain decode.
vell_add_benchmark(picture_decode_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_decode_benchmark.cpp
  LIBS vell_views PkgConfig::FFMPEG)
# The live desk stream view against the simulator's live stream and journal, on the offscreen
# platform (its views are large, so it is not a TSan program: Qt spreads large paints over its
# own threads).
vell_add_gtest(vell_live_stream_view_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_live_preview_item_view_test.cpp
  LIBS vell_views vell_test_classroom vell_test_log_capture Qt6::Test)
# The desk live preview: its patterns, tool bar and look on the offscreen platform, and its
# streams from the simulator's live port (large views, so not a TSan program either).
vell_add_gtest(vell_desk_live_preview_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desk_live_preview_view_test.cpp
  LIBS vell_views vell_test_classroom Qt6::Test)
