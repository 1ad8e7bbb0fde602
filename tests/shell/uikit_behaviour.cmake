nimbara_add_test(test_ziz_messenger LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ziz_messenger_test.cpp
  LIBS shell_uikit_behaviour)
nimbara_add_test(test_guarded_call LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_call_test.cpp
  LIBS shell_uikit_behaviour)
nimbara_add_test(test_holder_lookups LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/holder_lookups_test.cpp
  LIBS shell_uikit_behaviour shell_settings)
nimbara_add_test(test_code_input LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/code_input_test.cpp
  LIBS shell_uikit_behaviour)
nimbara_add_test(test_pull_to_refresh LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pull_to_refresh_test.cpp
  LIBS shell_uikit_behaviour)
nimbara_add_test(test_screen_entrance_animations LABEL shell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_entrance_animations_test.cpp
  LIBS shell_uikit_behaviour)
