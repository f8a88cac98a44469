# Pipe messages, the memory pool, the pipe table and the video frame channel.
vell_add_gtest(ipc_helper_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_helper_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ipc_channel_manager_test.cpp
  LIBS pilot_client vell_test_log_capture
  LABELS threads)

vell_add_benchmark(ipc_channel_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_channel_benchmark.cpp
  LIBS pilot_client)
