nimbara_add_module(shell_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dev_log.cpp)
