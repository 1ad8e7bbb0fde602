# The catalogue's generator (a build-time host tool) and the developer's texts tool.
add_executable(nimbara-catalogue-gen ${CMAKE_CURRENT_LIST_DIR}/catalogue/catalogue_gen.cpp)
target_link_libraries(nimbara-catalogue-gen PRIVATE nlohmann_json::nlohmann_json ICU::uc ICU::i18n nimbara_warnings)

add_executable(nimbara-texts ${CMAKE_CURRENT_LIST_DIR}/catalogue/texts_cli.cpp)
target_link_libraries(nimbara-texts PRIVATE catalogue nimbara_warnings)
