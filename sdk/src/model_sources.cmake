# Files of vell_model, the classroom model. Listed by file, because sdk/src/view/base/ also
# holds files of vell_core (UI settings) and vell_sdk (connection thread, view controller).
set(d ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VELL_MODEL_SOURCES
  ${d}/capture_manager/capture_manager.cpp
  ${d}/view/base/capture_document_manager.cpp
  ${d}/view/base/capture_id_generator.cpp
  ${d}/view/base/capture_task_id_manager.cpp
  ${d}/view/base/capture_type.cpp
  ${d}/view/base/desk_video_frame_manager.cpp
  ${d}/view/base/document/document.cpp
  ${d}/view/base/document/document_cache.cpp
  ${d}/view/base/document/document_cache_manager.cpp
  ${d}/view/base/document/document_data.cpp
  ${d}/view/base/document/document_data_center.cpp
  ${d}/view/base/document/document_geometry.cpp
  ${d}/view/base/document/document_image.cpp
  ${d}/view/base/document/document_image_io_manager.cpp
  ${d}/view/base/document/document_image_process_manager.cpp
  ${d}/view/base/document/document_local_storage.cpp
  ${d}/view/base/document/document_metadata.cpp
  ${d}/view/base/document/document_metadata_manager.cpp
  ${d}/view/base/document/document_resource_manager.cpp
  ${d}/view/base/document/document_resource_registry.cpp
  ${d}/view/base/document/document_storage_manager.cpp
  ${d}/view/base/document/image_codec_manager.cpp
  ${d}/view/base/document/jpeg_codec.cpp
  ${d}/view/base/failed_document.cpp
  ${d}/view/base/item.cpp
  ${d}/view/base/item_layout_manager.cpp
  ${d}/view/base/item_video_frame_manager.cpp
  ${d}/view/base/layout_thread.cpp
  ${d}/view/base/model_meta_types.cpp
  ${d}/view/base/request_manager.cpp
  ${d}/view/base/state_machine.cpp
  ${d}/view/base/state_task_manager.cpp
  ${d}/view/base/ui_model.cpp
  ${d}/view/base/ui_task_event.cpp
  ${d}/view/base/z_ui_data_manager.cpp
  ${d}/view/device/device.cpp
  ${d}/view/device/device_manager.cpp
  ${d}/view/device/device_state.cpp
)
