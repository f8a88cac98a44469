# The library's resource bundle, compiled into vell_core (included by sdk/src/CMakeLists.txt
# after vell_core exists). vell_core is static: qt_add_resources on it builds each bundle as an
# object library whose objects every consumer links (vell_core's INTERFACE link items), so the
# bundle registers itself at load time in libvell.so and in test programs of the static parts
# without a Q_INIT_RESOURCE call. Later parts add their files to this bundle's folders.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

set(vell_resources_dir ${CMAKE_CURRENT_LIST_DIR})

# ":/qss/<name>": the style sheets, in the order the style-sheet manager joins them.
set(VELL_STYLE_SHEETS
  qss_headerbar.qss qss_mainwindow.qss qss_dlg_login.qss qss_selected_items_view.qss
  qss_dialog.qss pip_video_view.qss qss_selected_document_items_view.qss
  qss_document_preview_view.qss qss_statistics.qss qss_document_view.qss qss_about_view.qss
  qss_devices_view.qss qss_error_devices_view.qss qss_export_document_view.qss
  qss_base_view.qss qss_patrol_view.qss)
list(TRANSFORM VELL_STYLE_SHEETS PREPEND ${vell_resources_dir}/qss/ OUTPUT_VARIABLE vell_qss_files)
qt_add_resources(vell_core "vell_style_sheets"
  PREFIX "/qss" BASE ${vell_resources_dir}/qss FILES ${vell_qss_files})

# ":/languages/vell.ui_<lang>.qm", compiled from the .ts files at build time.
set(vell_ts_files
  ${vell_resources_dir}/languages/vell.ui_zh_CN.ts
  ${vell_resources_dir}/languages/vell.ui_en_EN.ts)
set_source_files_properties(${vell_ts_files} PROPERTIES
  OUTPUT_LOCATION ${CMAKE_CURRENT_BINARY_DIR}/languages)
qt_add_lrelease(vell_core TS_FILES ${vell_ts_files} QM_FILES_OUTPUT_VARIABLE vell_qm_files)

# ":/languages/qt_zh_CN.qm": Qt's own Chinese catalogue (qt6-translations-l10n). In Qt 6 that
# file only names the module catalogues it is made of (qtbase_zh_CN, qtmultimedia_zh_CN);
# QTranslator loads those from the same folder and fails when one is missing, so they are
# embedded beside it under their own names.
find_path(VELL_QT_TRANSLATIONS_DIR qt_zh_CN.qm
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}
  PATHS /usr/share/qt6/translations NO_DEFAULT_PATH)
if(NOT VELL_QT_TRANSLATIONS_DIR)
  message(FATAL_ERROR "qt_zh_CN.qm not found: install qt6-translations-l10n (scripts/install-deps.sh)")
endif()
set(vell_qt_qm_files)
foreach(catalogue qt_zh_CN qtbase_zh_CN qtmultimedia_zh_CN)
  set(qm ${VELL_QT_TRANSLATIONS_DIR}/${catalogue}.qm)
  if(NOT EXISTS ${qm})
    message(FATAL_ERROR "${qm} not found: install qt6-translations-l10n")
  endif()
  # Copied into the build tree, where the bundle's BASE folder lies.
  configure_file(${qm} ${CMAKE_CURRENT_BINARY_DIR}/languages/${catalogue}.qm COPYONLY)
  list(APPEND vell_qt_qm_files ${CMAKE_CURRENT_BINARY_DIR}/languages/${catalogue}.qm)
endforeach()

qt_add_resources(vell_core "vell_languages"
  PREFIX "/languages" BASE ${CMAKE_CURRENT_BINARY_DIR}/languages
  FILES ${vell_qm_files} ${vell_qt_qm_files})

# ":/resource/red_document_with_close.png": the built-in failed-document page (512 x 512,
# transparent margins), an image of our own.
qt_add_resources(vell_core "vell_images"
  PREFIX "/resource" BASE ${vell_resources_dir}/resource
  FILES ${vell_resources_dir}/resource/red_document_with_close.png)

# ":/resource/<name>": the images of the style sheets and the views, drawn at build time by our
# own tool (painter/image_painter.cpp) at the names and sizes they are used at.
set(VELL_DRAWN_IMAGES
  cloud_pad_down_arrow_hover.png cloud_pad_down_arrow_normal.png cloud_pad_down_arrow_pressed.png
  cloud_pad_left_arrow_hover.png cloud_pad_left_arrow_normal.png cloud_pad_left_arrow_pressed.png
  cloud_pad_right_arrow_hover.png cloud_pad_right_arrow_normal.png cloud_pad_right_arrow_pressed.png
  cloud_pad_up_arrow_hover.png cloud_pad_up_arrow_normal.png cloud_pad_up_arrow_pressed.png
  corner_close_button_hovered.png
  corner_close_button_normal.png
  corner_close_button_pressed.png
  document_hovered.png document_normal.png document_pressed.png
  member_select_opt_hover.png member_select_opt_normal.png member_selected_tips_normal.png
  quit_menu_normal.png
  reset_menu_normal.png
  rotate_left_menu_normal.png
  rotate_right_menu_normal.png
  selected_member_close_normal.png
  device_normal.png
  login_background.png login_logo.png login_top_frame.png
  sync_document_mode_normal.png
  synchronized_document_mode_normal.png
  toast_tips_icon.png
  zoom_in_menu_normal.png
  zoom_out_menu_normal.png)
add_executable(vell_image_painter ${vell_resources_dir}/painter/image_painter.cpp)
target_link_libraries(vell_image_painter PRIVATE Qt6::Gui vell_warnings)
set_target_properties(vell_image_painter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(vell_drawn_dir ${CMAKE_CURRENT_BINARY_DIR}/drawn_images)
list(TRANSFORM VELL_DRAWN_IMAGES PREPEND ${vell_drawn_dir}/ OUTPUT_VARIABLE vell_drawn_files)
# The tool is built with the build's sanitizers; Qt's own allocations are no leak of ours, and
# the hand-overs between the pooled threads Qt's painting starts (unnamed frames of Debian's
# QtCore) are no race of ours: the build step reports neither.
add_custom_command(OUTPUT ${vell_drawn_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          TSAN_OPTIONS=report_bugs=0
          $<TARGET_FILE:vell_image_painter> ${vell_drawn_dir} ${VELL_DRAWN_IMAGES}
  DEPENDS vell_image_painter
  COMMENT "drawing the library's images" VERBATIM)
qt_add_resources(vell_core "vell_drawn_images"
  PREFIX "/resource" BASE ${vell_drawn_dir} FILES ${vell_drawn_files})

# "resource/font/" beside libvell.so: empty until a deployer drops "*.otf" files into it.
file(MAKE_DIRECTORY ${VELL_OUTPUT_DIR}/resource/font)
add_custom_target(vell_font_folder
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELL_OUTPUT_DIR}/resource/font
  COMMENT "font folder beside the library" VERBATIM)
add_dependencies(vell_core vell_font_folder)

if(VELL_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/resources.cmake)
endif()
