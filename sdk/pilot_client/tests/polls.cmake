# The poll threads: the common base with a poll step of the test's own, and the document,
# capture-status and function-key polls against the simulator.
vell_add_gtest(poll_thread_base_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/poll_thread_base_test.cpp
  LIBS pilot_client
  LABELS threads)
vell_add_gtest(polls_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/polls_test.cpp
  LIBS pilot_client vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE)
add_dependencies(polls_test pilot-sim)
