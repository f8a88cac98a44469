vell_add_gtest(vell_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp
  LIBS vell_core)
target_compile_definitions(vell_resources_test PRIVATE
  VELL_CMAKE_COMMAND="${CMAKE_COMMAND}"
  VELL_STAMP_SCRIPT="${PROJECT_SOURCE_DIR}/cmake/VellBuildStamp.cmake")
