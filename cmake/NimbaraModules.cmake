# App is one shared library built from one static module per concern; tests link
# the modules they need, the shared library takes them all whole.
define_property(GLOBAL PROPERTY NIMBARA_APP_MODULES BRIEF_DOCS "modules of libnimbara-app" FULL_DOCS "-")

function(nimbara_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;QT" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC nimbara-platform ${M_DEPS}
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network
    nlohmann_json::nlohmann_json PRIVATE nimbara_warnings)
  set_property(GLOBAL APPEND PROPERTY NIMBARA_APP_MODULES ${name})
endfunction()

# A GoogleTest program registered with CTest under a label (the folder name).
function(nimbara_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} nimbara_testsupport GTest::gtest GTest::gmock nimbara_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(nimbara_finish_app_library)
  get_property(modules GLOBAL PROPERTY NIMBARA_APP_MODULES)
  # Every module's objects go in whole. (Linking the archives whole breaks as soon as
  # a module names another in DEPS: the archive then comes in twice.)
  foreach(module IN LISTS modules)
    target_sources(nimbara-app PRIVATE $<TARGET_OBJECTS:${module}>)
  endforeach()
  target_link_libraries(nimbara-app PRIVATE ${modules})
endfunction()
