# Fault runs of the classroom model, most against the simulator: a service crash in the middle
# of a capture (the facade starts the service, its recovery restarts it), a full disk during
# the intake, unusable cache folders, corrupt cached files, a slow receiver, and the at-exit
# run of a program whose at-exit manager is a static. The label keeps the program out of the
# ASan suite: the test command runs it under ASan beside the TSan suite
# (`ctest --preset faults`). The time-out is a hang guard per case.
add_executable(vell_model_teardown_child ${CMAKE_CURRENT_LIST_DIR}/model_teardown_child.cpp)
target_link_libraries(vell_model_teardown_child PRIVATE vell_model vell_warnings)
set_target_properties(vell_model_teardown_child PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/helpers)

vell_add_gtest(vell_model_fault_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_faults_test.cpp
  LIBS vell_test_classroom vell_test_log_capture
  LABELS faults
  NAMED_PARAMS
  TIMEOUT 300)
add_dependencies(vell_model_fault_test vell_model_teardown_child)
target_compile_definitions(vell_model_fault_test PRIVATE
  VELL_MODEL_TEARDOWN_CHILD="$<TARGET_FILE:vell_model_teardown_child>")
if(TARGET pilot-sim)
  add_dependencies(vell_model_fault_test pilot-sim)
endif()
