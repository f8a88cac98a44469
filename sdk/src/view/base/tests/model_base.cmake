vell_add_gtest(vell_model_base_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_manager_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/state_task_manager_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ui_model_test.cpp
  LIBS vell_model vell_test_log_capture
  QT NAMED_PARAMS
  LABELS threads)
# The state machine's test declares a sender of signals.
set_target_properties(vell_model_base_test PROPERTIES AUTOMOC ON)
