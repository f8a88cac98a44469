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
