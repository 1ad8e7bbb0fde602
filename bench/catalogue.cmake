# Composing every catalogue text beside copying a string of the same length.
add_executable(nimbara-bench-catalogue ${CMAKE_CURRENT_LIST_DIR}/catalogue_bench.cpp)
target_link_libraries(nimbara-bench-catalogue PRIVATE catalogue benchmark::benchmark nimbara_warnings)
