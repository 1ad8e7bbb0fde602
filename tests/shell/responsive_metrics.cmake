nimbara_add_test(test_responsive_metrics LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/responsive_metrics_test.cpp LIBS shell_metrics)
