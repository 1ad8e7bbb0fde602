nimbara_add_test(test_endpoint_seeds LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/endpoint_seeds_test.cpp
  LIBS backend_discovery)
nimbara_add_test(test_discovery_race LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/discovery_race_test.cpp
  LIBS backend_discovery)
nimbara_add_test(test_endpoint_store LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/endpoint_store_test.cpp ${CMAKE_CURRENT_LIST_DIR}/discovery_fixture.h
  LIBS backend_discovery nimbara_sim_core)
