nimbara_add_test(test_startup_trace LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_trace_test.cpp
  LIBS shell_settings)
nimbara_add_test(test_settings_provider LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_provider_test.cpp
  LIBS shell_settings)
nimbara_add_test(test_shell_seams LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_identity_test.cpp ${CMAKE_CURRENT_LIST_DIR}/platform_seams_test.cpp
  LIBS shell_settings)
