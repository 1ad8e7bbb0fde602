nimbara_add_test(test_toolkit_codec LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_codec_test.cpp
  LIBS nimbara-toolkit)
nimbara_add_test(test_toolkit_channels LABEL platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_channels_test.cpp
  LIBS nimbara-toolkit)
