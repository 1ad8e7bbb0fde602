# nimbara-gallery: every shared view, both themes, the three design sizes.
add_executable(nimbara-gallery
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gallery_pages.cpp)
target_include_directories(nimbara-gallery PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(nimbara-gallery PRIVATE shell_uikit_behaviour shell_uikit_views nimbara_warnings)
