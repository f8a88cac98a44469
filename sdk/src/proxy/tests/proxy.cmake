# The HTTP-proxy tunnel over real loopback sockets, with a fake proxy. Each case starts the
# tunnel once in its own process.
vell_add_gtest(vell_proxy_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_proxy_test.cpp
  LIBS vell_core vell_test_log_capture Qt6::Network PkgConfig::THRIFT)

vell_add_gtest(vell_proxy_threads_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_proxy_threads_test.cpp
  LIBS vell_core
  LABELS threads)

# Time per connect before and after the tunnel starts, beside the C library's call.
vell_add_benchmark(http_proxy_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_proxy_benchmark.cpp
  LIBS vell_core)
