# The library utilities: module folder, encodings, thread names, geometry helpers. The module
# folder is checked from a shared object that sits in a folder of its own and is loaded with
# dlopen; it keeps its copy of the core to itself.
add_library(vell_module_dir_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/module_dir_probe.cpp)
target_link_libraries(vell_module_dir_probe PRIVATE vell_core vell_warnings)
target_link_options(vell_module_dir_probe PRIVATE -Wl,--exclude-libs,ALL)
set_target_properties(vell_module_dir_probe PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers/module_dir)

vell_add_gtest(vell_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils_test.cpp
  LIBS vell_core vell_test_log_capture ${CMAKE_DL_LIBS}
  QT)
add_dependencies(vell_utils_test vell_module_dir_probe)
target_compile_definitions(vell_utils_test PRIVATE
  VELL_MODULE_DIR_PROBE="$<TARGET_FILE:vell_module_dir_probe>")
