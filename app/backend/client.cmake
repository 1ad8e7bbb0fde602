# The envelope reader alone (the fuzz target links only this).
nimbara_add_module(backend_envelope SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/api_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_response.h)

# The transport: request routine, shared HTTP client, network watcher.
nimbara_add_module(backend_client SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/api_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_client.h
  ${CMAKE_CURRENT_LIST_DIR}/api_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_path.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_state_source.h
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_source.h
  ${CMAKE_CURRENT_LIST_DIR}/instrumented_http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instrumented_http_client.h
  ${CMAKE_CURRENT_LIST_DIR}/network_watcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_watcher.h
  ${CMAKE_CURRENT_LIST_DIR}/request_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_keys.h
  DEPS backend_envelope shell_core shell_settings)
