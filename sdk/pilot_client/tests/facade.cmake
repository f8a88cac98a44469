# The facade pilot::Pilot against the built simulator: process control, connecting and
# logging in, and the service operations. Every test that runs pilot.exe holds the service
# lock; each TEST runs in its own process, since the facade is destroyed once per process.
foreach(facade_test process connect operations)
  vell_add_gtest(pilot_facade_${facade_test}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/facade_${facade_test}_test.cpp
    LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
    LABELS threads
    PILOT_SERVICE)
  if(TARGET pilot-sim)
    add_dependencies(pilot_facade_${facade_test}_test pilot-sim)
  endif()
endforeach()
