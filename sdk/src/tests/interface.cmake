# The C interface: header (as C99 and C++), version, images, ids, the callback thread.
add_library(vell_header_c99_check STATIC ${CMAKE_CURRENT_LIST_DIR}/header_check.c)
target_include_directories(vell_header_c99_check PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include)
set_target_properties(vell_header_c99_check PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                      C_EXTENSIONS OFF)
target_compile_options(vell_header_c99_check PRIVATE -pedantic)
target_link_libraries(vell_header_c99_check PUBLIC vell_sdk PRIVATE vell_warnings)

vell_add_gtest(vell_interface_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interface_test.cpp
  LIBS vell_sdk vell_header_c99_check vell_test_log_capture)
target_compile_options(vell_interface_test PRIVATE -pedantic)

vell_add_gtest(vell_callback_thread_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/callback_thread_test.cpp
  LIBS vell_sdk vell_test_log_capture
  LABELS threads)

# The exports of libvell.so against the header: exactly the header's 29 functions and the
# process's connect.
set(VELL_BUILT_EXPORTS
  vell_init vell_uninit vell_get_state vell_get_version
  vell_ui_create_window vell_ui_flush_window vell_ui_get_widget vell_ui_get_window
  vell_ui_get_config vell_ui_set_config vell_ui_get_item_name vell_ui_set_item_name
  vell_ui_patrol_capture_view_clear vell_ui_patrol_capture_view_get_visible
  vell_ui_patrol_capture_view_set_visible vell_capture_start vell_capture_items_start
  vell_capture_stop vell_set_device_mode vell_get_device_mode vell_enum_device
  vell_device_config_wifi
  vell_image_get_data vell_image_get_data_size vell_image_get_format vell_image_get_width
  vell_image_get_height vell_image_ref vell_image_release)
add_test(NAME CInterface.ExportedSet
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:vell>
    -DHEADER=${PROJECT_SOURCE_DIR}/sdk/include/vell/vell.h
    -DMAP=${PROJECT_SOURCE_DIR}/sdk/src/vell.map "-DBUILT=${VELL_BUILT_EXPORTS}"
    -DNM=${CMAKE_NM} -P ${CMAKE_CURRENT_LIST_DIR}/scripts/check_exports.cmake)
set_tests_properties(CInterface.ExportedSet PROPERTIES TIMEOUT 60)

# Installs into a temporary prefix and builds a host with pkg-config and with find_package.
add_test(NAME CInterface.Packages
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/scripts/package_test.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/package_consumer "${CMAKE_C_FLAGS}")
set_tests_properties(CInterface.Packages PROPERTIES TIMEOUT 120)

# A host linking only libvell.so (and Qt) sees the library's resource bundle.
vell_add_gtest(vell_library_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_resources_test.cpp
  LIBS vell Qt6::Core)

# Hosts of libvell.so starting and stopping the library (C++ in mode 1, C in the own-thread
# modes), each case its own process, against the service beside the library.
add_library(vell_test_c_host STATIC ${CMAKE_CURRENT_LIST_DIR}/c_host.c)
target_include_directories(vell_test_c_host PUBLIC ${PROJECT_SOURCE_DIR}/sdk/include
                           ${PROJECT_SOURCE_DIR}/sdk/src)
set_target_properties(vell_test_c_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
target_link_libraries(vell_test_c_host PUBLIC vell Threads::Threads PRIVATE vell_warnings)
vell_add_gtest(vell_lifecycle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lifecycle_test.cpp
  LIBS vell vell_test_c_host Qt6::Widgets
  NAMED_PARAMS
  PILOT_SERVICE)

# The Qt-side host in-process: the start-up's readings, the eco answer, the throwing step, the
# configuration copy and its lock, the state read from several threads (also under TSan).
vell_add_gtest(vell_qt_side_host_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_thread_test.cpp
  LIBS vell_sdk vell_test_log_capture
  LABELS threads
  NAMED_PARAMS
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(vell_qt_side_host_test pilot-sim)
endif()

# Hosts of libvell.so driving the window, view, capture and device-mode exports (mode 1 on the
# GUI thread, mode 0 from a host thread), and the exports used from several threads at once.
vell_add_gtest(vell_window_exports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_exports_test.cpp
  LIBS vell Qt6::Widgets
  PILOT_SERVICE)
target_include_directories(vell_window_exports_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)
vell_add_gtest(vell_exports_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_threads_test.cpp
  LIBS vell Qt6::Widgets
  LABELS threads
  PILOT_SERVICE)
target_include_directories(vell_exports_threads_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)

# The capture exports in-process, with item ids made as the library makes them.
vell_add_gtest(vell_capture_exports_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_exports_test.cpp
  LIBS vell_sdk
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(vell_capture_exports_test pilot-sim)
endif()

# The same with the view controller (its threads stop through Qt's own waits, which TSan does
# not see, so this one stays out of the threads label).
vell_add_gtest(vell_qt_side_host_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_thread_controller_test.cpp
  LIBS vell_sdk
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(vell_qt_side_host_controller_test pilot-sim)
endif()

# Hosts of libvell.so with the library's real window (offscreen): the exports that reach the
# views, the teacher's scan, the main window following the host, the host deleting its frame.
vell_add_gtest(vell_window_views_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_views_test.cpp
  LIBS vell Qt6::Widgets
  PILOT_SERVICE)
target_include_directories(vell_window_views_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)

# The library's window when things go wrong (service crash, live server gone, a hanging stop,
# a device-mode change under the overlay, a stop with work in flight): one process per case.
# Not in the TSan run: its reports come from Qt's posted-event hand-over from the client's
# threads, in unnamed frames of Debian's QtCore (as for the view controller's service test).
vell_add_gtest(vell_window_faults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_faults_test.cpp
  LIBS vell_sdk Qt6::Widgets
  PILOT_SERVICE
  TIMEOUT 200)
target_include_directories(vell_window_faults_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)
if(TARGET pilot-sim)
  add_dependencies(vell_window_faults_test pilot-sim)
endif()

# The same on a real X display (label xvfb): keep-on-top in mode 3 under a bare X11 window, the
# main window following the host's top-level in mode 1.
vell_add_gtest(vell_window_xvfb_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_xvfb_test.cpp
  LIBS vell Qt6::Widgets xcb
  PILOT_SERVICE
  LABELS xvfb)
target_include_directories(vell_window_xvfb_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)
