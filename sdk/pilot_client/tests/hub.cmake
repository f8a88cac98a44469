# The event hub, its observer list and the client state.
vell_add_gtest(hub_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notify_center_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
  LIBS pilot_client
  LABELS threads)
