# The classroom fixture itself: the facade attached to the simulator and connected.
vell_add_gtest(vell_classroom_fixture_test QT PILOT_SERVICE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/classroom_fixture_test.cpp
  LIBS vell_test_classroom vell_test_log_capture)
