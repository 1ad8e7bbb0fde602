nimbara_add_module(shell_dates SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/date_helpers.cpp
  DEPS shell_core)
