nimbara_add_module(shell_core SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dev_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_notifier.h
  ${CMAKE_CURRENT_LIST_DIR}/provider_scope.h)
