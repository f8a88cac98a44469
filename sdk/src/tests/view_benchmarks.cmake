# The library's window under load in a mode-1 host of libvell.so: 60 live tiles in desk and
# folder mode, and four live streams in the preview (figures in BENCHMARKS.md).
vell_add_benchmark(view_load_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_load_benchmark.cpp
  LIBS vell Qt6::Widgets)
target_include_directories(view_load_benchmark PRIVATE ${PROJECT_SOURCE_DIR}/sdk/src)
target_compile_definitions(view_load_benchmark PRIVATE VELL_DEFAULT_BIN_DIR="${VELL_OUTPUT_DIR}")
add_dependencies(view_load_benchmark pilot-sim)
