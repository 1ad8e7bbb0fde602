# The host bridge against a private nimbara-netextd, with a fake provider.
add_executable(nimbara_fake_provider ${CMAKE_CURRENT_LIST_DIR}/netext/fake_provider.cpp)
target_link_libraries(nimbara_fake_provider PRIVATE nimbara_platform_netext nimbara_warnings)

nimbara_add_test(test_host_netext LABEL host SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/netext/ui_bridge_tunnel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/netext/core_channel_test.cpp
  LIBS nimbara_host nimbara_platform_netext_client)
target_include_directories(test_host_netext PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_host_netext PRIVATE
  NIMBARA_FAKE_PROVIDER="$<TARGET_FILE:nimbara_fake_provider>"
  NIMBARA_NETEXTD_PROGRAM="$<TARGET_FILE:nimbara-netextd>"
  NIMBARA_NETEXTCTL_PROGRAM="$<TARGET_FILE:nimbara-netextctl>")
add_dependencies(test_host_netext nimbara_fake_provider nimbara-netextd nimbara-netextctl)
