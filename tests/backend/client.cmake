nimbara_add_test(test_api_response LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_response_test.cpp
  LIBS backend_envelope)
nimbara_add_test(test_api_client LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sim_fixture.h
          ${CMAKE_CURRENT_LIST_DIR}/api_client_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/api_client_preload_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/api_client_retry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/instrumented_http_client_test.cpp
  LIBS backend_client nimbara_sim_core)
nimbara_add_test(test_network_watcher LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_watcher_test.cpp
  LIBS backend_client)
nimbara_add_test(test_simulator LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/simulator_test.cpp
  LIBS nimbara_sim_core)
target_compile_definitions(test_simulator PRIVATE NIMBARA_SIM_PATH="$<TARGET_FILE:nimbara-sim>")
add_dependencies(test_simulator nimbara-sim)

# The envelope fuzzer and its short ctest run exist in the "fuzz" preset only.
if(NIMBARA_FUZZ)
  include(${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz.cmake)
endif()
