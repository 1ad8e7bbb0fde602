nimbara_add_test(test_time_source LABEL platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_source_test.cpp ${CMAKE_CURRENT_LIST_DIR}/async_test.cpp)
nimbara_add_test(test_preferences LABEL platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferences_test.cpp)
