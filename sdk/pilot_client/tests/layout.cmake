# The layout poll (its change detection, and the thread against the simulator), the poll
# thread factory and the registry of poll threads.
vell_add_gtest(layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_change_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/get_layout_thread_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/thread_registry_test.cpp
  LIBS pilot_client vell_test_log_capture vell_test_pilot_sim
  LABELS threads
  PILOT_SERVICE)
if(TARGET pilot-sim)
  add_dependencies(layout_test pilot-sim)
endif()
