nimbara_add_test(test_startup LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_fixture.h
          ${CMAKE_CURRENT_LIST_DIR}/bootstrap_preload_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/startup_sequence_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/session_refresh_test.cpp
  LIBS backend_startup nimbara_sim_core)
nimbara_add_test(test_startup_entry LABEL backend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_entry_test.cpp
  LIBS shell_entry backend_startup nimbara_sim_core)
