# The library's identity towards the device service (version, caller information), the
# directory manager and the registration of queued types.
vell_add_gtest(vell_identity_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/version_manager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dir_manager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/meta_types_test.cpp
  LIBS vell_core vell_test_log_capture Qt6::Test
  QT)
