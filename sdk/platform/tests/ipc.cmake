# The IPC folder rule and the client end of the local channels.
vell_add_gtest(vell_platform_ipc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_dir_test.cpp ${CMAKE_CURRENT_LIST_DIR}/local_channel_test.cpp
  LIBS vell_platform
  LABELS threads)
