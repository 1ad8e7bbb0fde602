# The start-up sequence: the batched preload through POST /bootstrap, the session
# check, and ApiService's single-flight start-up and session refresh.
nimbara_add_module(backend_startup SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bootstrap_preload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bootstrap_preload.h
  ${CMAKE_CURRENT_LIST_DIR}/session_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_refresh.h
  ${CMAKE_CURRENT_LIST_DIR}/startup_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_sequence.h
  DEPS backend_client backend_discovery backend_service shell_core)
