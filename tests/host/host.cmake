nimbara_add_test(test_host LABEL host SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/window_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_ui_window_test.cpp
  LIBS nimbara_host)
nimbara_add_test(test_app_entry LABEL shell SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_entry_test.cpp
  LIBS nimbara_host shell_entry)
