nimbara_add_test(test_connectivity LABEL platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/connectivity_test.cpp)
