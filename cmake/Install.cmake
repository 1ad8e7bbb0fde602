# `cmake --install`: the bundle layout the host expects (Nimbara.app/Contents/MacOS
# for the host, Contents/Frameworks for App and the shared platform libraries) and
# the desktop launcher entry with the logo's icons in the hicolor theme.
include(GNUInstallDirs)
set(nimbara_bundle Nimbara.app/Contents)
set(nimbara_shared_libs nimbara-app nimbara_platform_seams nimbara_platform_toolkit nimbara_platform_secretstore)

install(TARGETS nimbara RUNTIME DESTINATION ${nimbara_bundle}/MacOS)
install(TARGETS ${nimbara_shared_libs} LIBRARY DESTINATION ${nimbara_bundle}/Frameworks)
# One run path, relative to the binary, for the build tree and the installation, so
# nothing is rewritten at install time. CMake's in-place rewrite needs the build
# tree's run path padded with empty entries, and the loader reads an empty entry as
# the current directory: it searched there, with a score of hardware subfolders, for
# every library the host loads, and would load one planted there.
set_target_properties(nimbara PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/../Frameworks:$ORIGIN/../lib")
set_target_properties(${nimbara_shared_libs} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
# A build with shared modules (dev) installs them beside App; they find each other
# in their own folder, in the build tree as installed.
get_property(nimbara_made_shared GLOBAL PROPERTY NIMBARA_MADE_SHARED_MODULES)
if(nimbara_made_shared)
  install(TARGETS ${nimbara_made_shared} LIBRARY DESTINATION ${nimbara_bundle}/Frameworks)
  set_target_properties(${nimbara_made_shared} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endif()

# The entry names the host by its installed path: written at install time, so that
# `cmake --install --prefix` is honoured (DESTDIR only moves where it is written).
install(CODE "
  set(NIMBARA_INSTALLED_HOST \"\${CMAKE_INSTALL_PREFIX}/${nimbara_bundle}/MacOS/nimbara\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/nimbara.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/assets/desktop/nimbara.desktop.in\" \"\${entry}\" @ONLY)
")
install(DIRECTORY ${PROJECT_BINARY_DIR}/generated/assets/icons/hicolor/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
