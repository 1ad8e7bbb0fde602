# Endpoint discovery: the endpoint store, verification of candidates, seeds, their
# sources and the persisted seed pool.
nimbara_add_module(backend_discovery SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cdn_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdn_trace.h
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_candidate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_candidate.h
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_store.h
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_verifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_verifier.h
  ${CMAKE_CURRENT_LIST_DIR}/network_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_log.h
  ${CMAKE_CURRENT_LIST_DIR}/no_bootstrap_memo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/no_bootstrap_memo.h
  ${CMAKE_CURRENT_LIST_DIR}/probe_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/probe_fetch.h
  ${CMAKE_CURRENT_LIST_DIR}/seed_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seed_pool.h
  ${CMAKE_CURRENT_LIST_DIR}/seed_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seed_sources.h
  DEPS backend_client backend_envelope shell_core shell_settings)
