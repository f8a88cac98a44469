# The client against the simulator, each figure beside a baseline of the same run: facade
# call, document poll step, idle CPU time, capture-to-callback time. Prints, asserts nothing.
vell_add_benchmark(pilot_client_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pilot_client_benchmark.cpp
  LIBS pilot_client vell_test_pilot_sim)
target_compile_definitions(pilot_client_benchmark PRIVATE
  VELL_DEFAULT_BIN_DIR="${VELL_OUTPUT_DIR}")
if(TARGET pilot-sim)
  add_dependencies(pilot_client_benchmark pilot-sim)
endif()
