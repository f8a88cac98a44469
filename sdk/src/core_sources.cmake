# Files of vell_core that sit in folders shared with the model or the C interface.
list(APPEND VELL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/item_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/z_style_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view/base/ui_config.cpp
)
