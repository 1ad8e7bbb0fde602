nimbara_add_module(shell_entry SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_main.cpp
  DEPS backend_service backend_startup shell_core shell_settings nimbara_account_state nimbara_connection_state)
