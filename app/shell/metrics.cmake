nimbara_add_module(shell_metrics SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/responsive_metrics.cpp
  DEPS shell_core)
