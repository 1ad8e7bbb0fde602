# `cmake --install`: the bundle layout the host expects (Nimbara.app/Contents/MacOS
# for the host, Contents/Frameworks for App and the shared platform libraries) and
# the desktop launcher entry with the logo's icons in the hicolor theme.
include(GNUInstallDirs)
set(nimbara_bundle Nimbara.app/Contents)
set(nimbara_shared_libs nimbara-app nimbara_platform_seams nimbara_platform_toolkit nimbara_platform_secretstore)

install(TARGETS nimbara RUNTIME DESTINATION ${nimbara_bundle}/MacOS)
install(TARGETS ${nimbara_shared_libs} LIBRARY DESTINATION ${nimbara_bundle}/Frameworks)
set_target_properties(nimbara PROPERTIES INSTALL_RPATH "$ORIGIN/../Frameworks")
set_target_properties(${nimbara_shared_libs} PROPERTIES INSTALL_RPATH "$ORIGIN")

set(NIMBARA_INSTALLED_HOST ${CMAKE_INSTALL_PREFIX}/${nimbara_bundle}/MacOS/nimbara)
configure_file(${PROJECT_SOURCE_DIR}/assets/desktop/nimbara.desktop.in
               ${PROJECT_BINARY_DIR}/generated/assets/nimbara.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/assets/nimbara.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_BINARY_DIR}/generated/assets/icons/hicolor/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
