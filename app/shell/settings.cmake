nimbara_add_module(shell_settings SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preference_keys.h
  ${CMAKE_CURRENT_LIST_DIR}/settings_provider.cpp
  DEPS shell_core shell_dates ICU::uc ICU::i18n)
