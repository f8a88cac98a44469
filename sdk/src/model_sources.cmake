# Files of vell_model, the classroom model, listed by file: sdk/src/view/base/ also holds
# files of the SDK core.
set(d ${CMAKE_CURRENT_LIST_DIR})
list(APPEND VELL_MODEL_SOURCES
  ${d}/view/base/model_meta_types.cpp
  ${d}/view/base/document/document.cpp
  ${d}/view/base/document/document_cache.cpp
  ${d}/view/base/document/document_data.cpp
  ${d}/view/base/document/document_image.cpp
  ${d}/view/base/document/document_metadata.cpp
  ${d}/view/base/document/document_metadata_manager.cpp
  ${d}/view/base/document/image_codec_manager.cpp
  ${d}/view/base/document/jpeg_codec.cpp
)
