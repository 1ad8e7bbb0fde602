# One frame of each decorative painter at the desktop design size.
add_executable(nimbara-bench-painters ${CMAKE_CURRENT_LIST_DIR}/painters_bench.cpp)
target_link_libraries(nimbara-bench-painters PRIVATE shell_uikit_views benchmark::benchmark nimbara_warnings)
