nimbara_add_test(test_app_icons LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_icons_test.cpp
  LIBS shell_uikit_views)
nimbara_add_test(test_decorative_painters LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/decorative_painters_test.cpp
  LIBS shell_uikit_views)
nimbara_add_test(test_app_dialog LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_dialog_test.cpp
  LIBS shell_uikit_views)
nimbara_add_test(test_shared_views LABEL shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/shared_views_test.cpp
  LIBS shell_uikit_views)
