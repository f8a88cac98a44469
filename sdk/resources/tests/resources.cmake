vell_add_gtest(vell_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
  LIBS vell_core)
target_compile_definitions(vell_resources_test PRIVATE
  VELL_CMAKE_COMMAND="${CMAKE_COMMAND}"
  VELL_STAMP_SCRIPT="${PROJECT_SOURCE_DIR}/cmake/VellBuildStamp.cmake")

# The same bundle seen through a shared library made of vell_core.
add_library(vell_resources_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/resources_probe.cpp)
target_link_libraries(vell_resources_probe PRIVATE vell_core vell_warnings)
set_target_properties(vell_resources_probe PROPERTIES CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
vell_add_gtest(vell_resources_shared_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_shared_test.cpp
  LIBS vell_resources_probe Qt6::Core)
