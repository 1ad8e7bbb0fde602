nimbara_add_test(test_date_helpers LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/date_helpers_test.cpp LIBS shell_dates)
