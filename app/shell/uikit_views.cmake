# Shared views and dialogs, the app theme, decorative painters and the icon font.
set(_views_dir ${CMAKE_CURRENT_LIST_DIR})
nimbara_add_module(shell_uikit_views SOURCES
  ${_views_dir}/app_theme.cpp
  ${_views_dir}/app_icons.cpp
  ${_views_dir}/app_fonts.qrc
  ${_views_dir}/view_animation.cpp
  ${_views_dir}/view_restyle.cpp
  ${_views_dir}/view_haptics.h
  ${_views_dir}/box_painter.cpp
  ${_views_dir}/elided_label.cpp
  ${_views_dir}/text_label.cpp
  ${_views_dir}/icon_view.cpp
  ${_views_dir}/app_scroll_behavior.cpp
  ${_views_dir}/custom_painter.h
  ${_views_dir}/painted_view.cpp
  ${_views_dir}/connection_scene_painter.cpp
  ${_views_dir}/ring_backdrop_painter.cpp
  ${_views_dir}/arc_halo_painter.cpp
  ${_views_dir}/modal_sheet.cpp
  ${_views_dir}/app_dialog.cpp
  ${_views_dir}/dialog_body.cpp
  ${_views_dir}/dialog_action.cpp
  ${_views_dir}/message_dialog.cpp
  ${_views_dir}/gap_column.cpp
  ${_views_dir}/two_pane_layout.cpp
  ${_views_dir}/sectioned_page_layout.cpp
  ${_views_dir}/refreshable_page.cpp
  ${_views_dir}/page_header.cpp
  ${_views_dir}/page_scaffold.cpp
  ${_views_dir}/section_card.cpp
  ${_views_dir}/surface_card.cpp
  ${_views_dir}/info_row.cpp
  ${_views_dir}/menu_tile.cpp
  ${_views_dir}/section_title.cpp
  ${_views_dir}/primary_button.cpp
  ${_views_dir}/floating_back_button.cpp
  ${_views_dir}/loading_spinner.cpp
  ${_views_dir}/scroll_list.cpp
  ${_views_dir}/lazy_scroll_list.cpp
  DEPS shell_core shell_metrics)
set_target_properties(shell_uikit_views PROPERTIES AUTORCC ON)
