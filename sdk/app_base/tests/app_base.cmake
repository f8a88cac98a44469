# Not labelled threads: the self-deleting cleaner threads of the logger tests synchronise
# inside Qt's own (uninstrumented) mutexes, which TSan cannot see.
vell_add_gtest(vell_app_base_test QT NAMED_PARAMS
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remove_expired_log_worker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/z_base_logger_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_message_capture.cpp
  LIBS vell_core)
