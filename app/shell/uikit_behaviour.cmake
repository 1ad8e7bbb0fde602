# Messages, guarded calls, tap throttling, holder look-ups, pull-to-refresh, the
# code input with its formatters, and the screens' entrance animations.
nimbara_add_module(shell_uikit_behaviour SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/api_result.h
  ${CMAKE_CURRENT_LIST_DIR}/guarded_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/throttle_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/holder_lookups.h
  ${CMAKE_CURRENT_LIST_DIR}/ziz_messenger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_strip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_input_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_box_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upper_case_formatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pull_to_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_scroll_physics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cubic_curves.h
  ${CMAKE_CURRENT_LIST_DIR}/screen_entrance_animations.cpp
  DEPS shell_core shell_metrics shell_uikit_views backend_errors)
