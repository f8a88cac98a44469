# The classroom model's figures beside direct library calls on the same bytes: document intake,
# the memory cache holding its limit, page scaling and tile loads, per-seat crops. Prints,
# asserts nothing; the 48-page fixture is made on the first run in the working folder.
vell_add_benchmark(model_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_benchmark.cpp
  LIBS vell_test_classroom PkgConfig::TURBOJPEG Qt6::Gui)
target_compile_definitions(model_benchmark PRIVATE VELL_DEFAULT_BIN_DIR="${VELL_OUTPUT_DIR}")
if(TARGET pilot-sim)
  add_dependencies(model_benchmark pilot-sim)
endif()
