# The client's value records, its callback table and its log forwarder.
vell_add_gtest(pilot_vocabulary_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pilot_types_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/log_forwarder_test.cpp
  LIBS pilot_client)
