# GUIDs, the 100-ns clock and thread names.
vell_add_gtest(platform_basics_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/guid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_name_test.cpp
  LIBS vell_platform
  LABELS threads)
