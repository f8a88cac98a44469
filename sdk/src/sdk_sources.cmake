# Files of vell_sdk: the connection thread, the view controller and the C interface.
list(APPEND VELL_SDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/buffer_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_event_tasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_window_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proxy_connect_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_up_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_thread_observer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vell_ui_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/server_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/set_device_mode_task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/vell_action_manager.cpp
)
