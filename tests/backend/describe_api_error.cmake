nimbara_add_test(test_describe_api_error LABEL backend SOURCES ${CMAKE_CURRENT_LIST_DIR}/describe_api_error_test.cpp LIBS backend_errors)
