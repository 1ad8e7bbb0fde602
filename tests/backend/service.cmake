nimbara_add_test(test_backend_models LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_test.cpp
  LIBS backend_service)
nimbara_add_test(test_endpoint_groups LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/endpoint_groups_test.cpp
  LIBS backend_service nimbara_sim_core)
nimbara_add_test(test_api_service LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_service_test.cpp
  LIBS backend_service nimbara_sim_core)
