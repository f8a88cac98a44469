# Files of vell_model, the classroom model. Listed by file, because sdk/src/view/base/ also
# holds files of vell_core (UI settings) and vell_sdk (connection thread, view controller).
list(APPEND VELL_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/view/base/capture_id_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/failed_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/request_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/ui_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/ui_task_event.cpp
)
