nimbara_add_test(test_catalogue LABEL catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_localizations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plural_category_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/country_names_test.cpp
  LIBS catalogue)

# Runs the generator on small fixtures: each bad one must fail with its own message.
nimbara_add_test(test_catalogue_generator LABEL catalogue SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_generator_test.cpp)
add_dependencies(test_catalogue_generator nimbara-catalogue-gen)
target_compile_definitions(test_catalogue_generator PRIVATE
  NIMBARA_CATALOGUE_GEN="$<TARGET_FILE:nimbara-catalogue-gen>"
  NIMBARA_CATALOGUE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/catalogue")
