# Files of vell_core that sit in folders shared with the model or the C interface.
list(APPEND VELL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/view/base/ui_config.cpp
)
