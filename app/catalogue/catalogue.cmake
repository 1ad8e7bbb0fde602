# The text catalogue: AppLocalizations and its 27 locale classes, generated at build time
# from texts/keys.json and texts/<locale>.json by nimbara-catalogue-gen (tools/catalogue),
# which refuses unknown or missing keys, placeholders that are no parameters and plural
# forms the language cannot take. Country names come from committed CLDR tables (cldr/).
set(catalogue_texts_dir ${CMAKE_CURRENT_LIST_DIR}/texts)
# Any change of the texts folder (a new locale file) configures again.
file(GLOB catalogue_text_files CONFIGURE_DEPENDS ${catalogue_texts_dir}/*.json)
if(NOT EXISTS ${catalogue_texts_dir}/keys.json)
  message(WARNING "app/catalogue/texts/keys.json is missing: building the catalogue from the test fixture")
  set(catalogue_texts_dir ${PROJECT_SOURCE_DIR}/tests/fixtures/catalogue/minimal)
  file(GLOB catalogue_text_files CONFIGURE_DEPENDS ${catalogue_texts_dir}/*.json)
endif()

set(catalogue_locales ar bn de en es fa fil fr hi id it ja jv km ko ms my pt ru ta te th tr ur vi zh zh_sg)
set(catalogue_gen_dir ${PROJECT_BINARY_DIR}/generated/app/catalogue)
set(catalogue_generated
  ${catalogue_gen_dir}/app_localizations_keys.inc
  ${catalogue_gen_dir}/app_localizations_keys.cpp)
foreach(locale IN LISTS catalogue_locales)
  list(APPEND catalogue_generated
    ${catalogue_gen_dir}/app_localizations_${locale}.h
    ${catalogue_gen_dir}/app_localizations_${locale}.cpp)
endforeach()

add_custom_command(
  OUTPUT ${catalogue_generated}
  COMMAND nimbara-catalogue-gen --texts ${catalogue_texts_dir} --out ${catalogue_gen_dir}
  DEPENDS nimbara-catalogue-gen ${catalogue_text_files}
  COMMENT "Checking the text catalogue and generating its classes"
  VERBATIM)
set_source_files_properties(${catalogue_generated} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON)

nimbara_add_module(catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations.h
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_delegate.h
  ${CMAKE_CURRENT_LIST_DIR}/current_localizations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_localizations.h
  ${CMAKE_CURRENT_LIST_DIR}/locale_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_id.h
  ${CMAKE_CURRENT_LIST_DIR}/message_segment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_segment.h
  ${CMAKE_CURRENT_LIST_DIR}/plural_category.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plural_category.h
  ${CMAKE_CURRENT_LIST_DIR}/unsupported_locale_error.h
  ${CMAKE_CURRENT_LIST_DIR}/country_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/country_names.h
  ${CMAKE_CURRENT_LIST_DIR}/region_name_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_name_table.h
  ${CMAKE_CURRENT_LIST_DIR}/cldr/region_name_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cldr/region_name_data.h
  ${catalogue_generated}
  DEPS ICU::uc ICU::i18n)
