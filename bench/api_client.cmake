# 2,000 sequential GET /member through the request routine against the in-process
# simulator, against the same requests on a bare QNetworkAccessManager; prints the ratio.
add_executable(nimbara-bench-api-client ${CMAKE_CURRENT_LIST_DIR}/api_client_bench.cpp)
target_link_libraries(nimbara-bench-api-client PRIVATE backend_client nimbara_sim_core benchmark::benchmark
  nimbara_warnings)
