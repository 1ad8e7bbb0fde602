nimbara_add_module(backend_errors SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/describe_api_error.cpp
  DEPS shell_dates)
