# The start-up sequence with a remembered endpoint against the in-process simulator:
# time to "endpoint settled" and to the gate release, against one bare POST /bootstrap
# round trip on a fresh QNetworkAccessManager, in the same run.
add_executable(nimbara-bench-startup ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(nimbara-bench-startup PRIVATE backend_startup nimbara_sim_core nimbara_warnings)
