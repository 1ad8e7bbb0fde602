# The application bundle in the build tree, laid out as the direct-download packaging
# installs it, so that the host's packaging check and nimbara-netextd's activation
# stay plain file checks:
#   Nimbara.app/Contents/{Info.json, MacOS/nimbara, Frameworks/libnimbara-app.so,
#     Library/SystemExtensions/<app id>.hollowgate.systemextension/Contents/
#       {Info.json, MacOS/hollowgate, Frameworks/libkestrune.so (+ the seams library),
#        Resources/rules/*.srs}}
# The extension's identifier is the application's followed by ".hollowgate": the host
# derives its provider identifier the same way.
set(NIMBARA_APP_BUNDLE_ID "com.torvane.nimbara.direct" CACHE STRING "Bundle identifier of the direct-download packaging")
set(NIMBARA_APP_BUNDLE ${CMAKE_BINARY_DIR}/Nimbara.app)
set(NIMBARA_HOLLOWGATE_BUNDLE_ID ${NIMBARA_APP_BUNDLE_ID}.hollowgate)
set(NIMBARA_HOLLOWGATE_BUNDLE
  ${NIMBARA_APP_BUNDLE}/Contents/Library/SystemExtensions/${NIMBARA_HOLLOWGATE_BUNDLE_ID}.systemextension)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Nimbara.Info.json.in ${NIMBARA_APP_BUNDLE}/Contents/Info.json @ONLY)

# Puts the host into the bundle (a copy: the host finds its bundle from its own path)
# and App and the platform libraries beside it (links: App is large in debug builds),
# where the host's run path looks first, as in the installation. Called once the
# host, App and Hollowgate are declared.
function(nimbara_app_bundle)
  if(NOT TARGET nimbara OR NOT TARGET nimbara-app OR NOT TARGET hollowgate)
    return()
  endif()
  set(contents ${NIMBARA_APP_BUNDLE}/Contents)
  add_custom_target(nimbara_app_bundle ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/MacOS ${contents}/Frameworks
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:nimbara> ${contents}/MacOS/nimbara
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:nimbara-app> ${contents}/Frameworks/libnimbara-app.so
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:nimbara_platform_seams> ${contents}/Frameworks/$<TARGET_FILE_NAME:nimbara_platform_seams>
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:nimbara_platform_toolkit> ${contents}/Frameworks/$<TARGET_FILE_NAME:nimbara_platform_toolkit>
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:nimbara_platform_secretstore> ${contents}/Frameworks/$<TARGET_FILE_NAME:nimbara_platform_secretstore>
    COMMENT "Nimbara.app: the host, App and the platform libraries")
  add_dependencies(nimbara_app_bundle nimbara nimbara-app hollowgate)
endfunction()
