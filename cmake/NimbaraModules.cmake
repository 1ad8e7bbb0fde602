# A folder that holds code is one module: one library declared by the folder's own
# CMakeLists.txt with nimbara_module(), named after the folder's path
# (app/shell/settings -> nimbara_shell_settings, platform/seams -> nimbara_platform_seams).
# Modules under app/ go whole into libnimbara-app.so. Tests link the modules they test.
define_property(GLOBAL PROPERTY NIMBARA_APP_MODULES BRIEF_DOCS "modules of libnimbara-app" FULL_DOCS "-")
define_property(TARGET PROPERTY NIMBARA_UI BRIEF_DOCS "module with widgets" FULL_DOCS "-")
define_property(TARGET PROPERTY NIMBARA_MADE_SHARED BRIEF_DOCS "static module built shared" FULL_DOCS "-")

# Every compiled module a shared library instead of a static one. For the sanitized
# test build (the dev preset) only: its hundred test programs each linked the archives
# of every module they use, and the links, which no compiler cache serves, took most
# of a warm build. What ships and what the other presets test stays static.
option(NIMBARA_SHARED_MODULES "Build every module as a shared library (the sanitized test build)" OFF)

# The module name of a folder: nimbara_ + its path with "_" for "/", without "app/".
function(nimbara_module_name out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^app/" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} nimbara_${rel} PARENT_SCOPE)
endfunction()

# nimbara_module(
#   [SHARED]                 a shared library (the platform stand-ins: one copy of each singleton)
#   [SOURCES f...]           default: every *.cpp, *.h and *.qrc of the folder except main.cpp
#   [DEPS m...]              modules and libraries its headers use (PUBLIC)
#   [PRIVATE_DEPS m...]      ... that only its sources use
#   [QT Core Gui ...]        Qt modules its headers use (PUBLIC); Core is always there
#   [QT_PRIVATE Widgets ...] Qt modules only its sources use
#   [NO_PCH]                 without the shared precompiled header
#   [NO_UNITY]               file by file, not in unity batches
# )
# Only modules that draw or hold widgets name Widgets; Network only where requests are sent.
function(nimbara_module)
  cmake_parse_arguments(M "SHARED;NO_PCH;NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS;QT;QT_PRIVATE" ${ARGN})
  nimbara_module_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS LIST_DIRECTORIES false
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER M_SOURCES EXCLUDE REGEX "/main\\.cpp$")
  endif()
  set(compiled ${M_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
  set(qt_public Qt6::Core)
  foreach(q IN LISTS M_QT)
    list(APPEND qt_public Qt6::${q})
  endforeach()
  set(qt_private)
  foreach(q IN LISTS M_QT_PRIVATE)
    list(APPEND qt_private Qt6::${q})
  endforeach()

  if(NOT compiled)
    # Headers only.
    add_library(${name} INTERFACE ${M_SOURCES})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${qt_public})
  else()
    if(M_SHARED)
      add_library(${name} SHARED ${M_SOURCES})
      nimbara_startup_order(${name})
    elseif(NIMBARA_SHARED_MODULES AND NOT "${M_DEPS};${M_PRIVATE_DEPS}" MATCHES "GTest::")
      # (A module with GoogleTest, the tests' main, stays static: GoogleTest's archive
      # and its singletons then live once, in the program.)
      add_library(${name} SHARED ${M_SOURCES})
      # Compiled exactly as for the static library (no <name>_EXPORTS macro), so the
      # compiler cache serves both builds; the link map still names it static
      # (scripts/check-includes checks what ships).
      set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "" NIMBARA_MADE_SHARED ON)
      set_property(GLOBAL APPEND PROPERTY NIMBARA_MADE_SHARED_MODULES ${name})
    else()
      add_library(${name} STATIC ${M_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${M_DEPS} ${qt_public} PRIVATE ${M_PRIVATE_DEPS} ${qt_private} nimbara_warnings)
    if(M_SOURCES MATCHES "\\.qrc")
      set_target_properties(${name} PROPERTIES AUTORCC ON)
    endif()
    if(NOT M_NO_PCH)
      nimbara_use_pch(${name})
    endif()
    if(M_NO_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    endif()
  endif()
  if(M_QT MATCHES "Widgets" OR M_QT_PRIVATE MATCHES "Widgets")
    set_target_properties(${name} PROPERTIES NIMBARA_UI ON)
  else()
    set_target_properties(${name} PROPERTIES NIMBARA_UI OFF)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^app/" AND compiled)
    set_property(GLOBAL APPEND PROPERTY NIMBARA_APP_MODULES ${name})
  endif()
  set(NIMBARA_MODULE ${name} PARENT_SCOPE)
endfunction()

# Adds every sub-folder that has a CMakeLists.txt, so a new module folder needs no
# edit of its parent.
function(nimbara_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The shared precompiled headers: Qt Core, QCoro's task and nlohmann::json, which
# nearly every source includes (cmake/pch.h), and for tests GoogleTest as well
# (cmake/pch_tests.h). Libraries (-fPIC) and programs (-fPIE) need one each: GCC
# takes a precompiled header only with the same code model.
function(nimbara_use_pch target)
  if(NOT NIMBARA_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(host nimbara_pch_tests)
  else()
    set(host nimbara_pch)
  endif()
  if(NOT TARGET nimbara_pch)
    add_library(nimbara_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(nimbara_pch PUBLIC Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json PRIVATE nimbara_warnings)
    # Named relative to the source folder: CMake writes the name into a header of
    # the build folder, which the compiler cache reads as it is (a fresh clone in
    # another folder then hits what an earlier one stored).
    target_include_directories(nimbara_pch PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(nimbara_pch PRIVATE [["cmake/pch.h"]])
    if(NIMBARA_PCH_LAUNCHER)
      set_target_properties(nimbara_pch PROPERTIES CXX_COMPILER_LAUNCHER "${NIMBARA_PCH_LAUNCHER}")
    endif()
  endif()
  if(NOT TARGET nimbara_pch_tests AND TARGET GTest::gtest)
    # Built like a test program's sources; linked into nothing.
    add_library(nimbara_pch_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    set_target_properties(nimbara_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(nimbara_pch_tests PRIVATE -fPIE)
    target_link_libraries(nimbara_pch_tests PUBLIC Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json
      GTest::gtest GTest::gmock PRIVATE nimbara_warnings)
    target_include_directories(nimbara_pch_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(nimbara_pch_tests PRIVATE [["cmake/pch_tests.h"]])
    if(NIMBARA_PCH_LAUNCHER)
      set_target_properties(nimbara_pch_tests PROPERTIES CXX_COMPILER_LAUNCHER "${NIMBARA_PCH_LAUNCHER}")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  target_link_libraries(${target} PRIVATE QCoro6::Core nlohmann_json::nlohmann_json)
endfunction()

# nimbara_test(<name> [NO_UNITY] [TIMEOUT s] [SHARDS n] [COST c] SOURCES f... LIBS m...): a GoogleTest
# program registered with CTest. The program runs whole, so its cases run one after another in
# one process, as the product runs: what one case leaves behind (a task still running, a
# singleton's state, a deleted object still pointed at) meets the next one, and the process's
# start-up (Qt, fonts, the sanitizers) is paid once instead of once per case. SHARDS deals its
# cases out over n CTest tests (<name>/0 ...) that run side by side; COST makes CTest start the
# long ones first. TIMEOUT replaces the test presets' limit for each of them.
# NIMBARA_TEST_EACH_CASE=ON registers one CTest test per case instead (`ctest -R Suite.Case`).
# The label is the module path (tests/backend/transport -> "backend_transport");
# ctest -L takes a regular expression, so "ctest -L backend" runs every backend test.
function(nimbara_test name)
  cmake_parse_arguments(T "NO_UNITY" "TIMEOUT;SHARDS;COST" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" label "${rel}")
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} nimbara_tests_support GTest::gtest GTest::gmock nimbara_warnings)
  # Never installed: at a fixed address a test program carries none of the load-time
  # relocations of the sanitizers' data (a third of its size, half its link time).
  target_link_options(${name} PRIVATE -no-pie)
  nimbara_use_pch(${name})
  if(T_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  if(NIMBARA_TEST_EACH_CASE)
    # Listing the cases starts the program, which takes more than the default 5 s on busy cores.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${label}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout})
    return()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(T_SHARDS EQUAL 1)
      set(test ${name})
      set(env "QT_QPA_PLATFORM=offscreen")
    else()
      set(test ${name}/${i})
      set(env "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
    endif()
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES LABELS "${label}" ENVIRONMENT "${env}" ${timeout} ${cost})
  endforeach()
endfunction()

# Recursively collects the build-system targets of a directory.
function(_nimbara_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _nimbara_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Writes every target's folder, files and link lists for scripts/check-includes.
function(_nimbara_write_link_map)
  _nimbara_collect_targets(${PROJECT_SOURCE_DIR} targets)
  get_target_property(qt_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(json "{\n  \"source_dir\": \"${PROJECT_SOURCE_DIR}\",\n  \"qt_includes\": \"${qt_includes}\",\n  \"targets\": {")
  set(sep "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ui ${t} NIMBARA_UI)
    get_target_property(made_shared ${t} NIMBARA_MADE_SHARED)
    if(made_shared)
      # As the static library: its private links are passed on (linked, not used).
      set(type STATIC_LIBRARY)
      if(NOT ilinks)
        set(ilinks "")
      endif()
      foreach(l IN LISTS links)
        if(NOT l IN_LIST ilinks)
          list(APPEND ilinks "$<LINK_ONLY:${l}>")
        endif()
      endforeach()
    endif()
    foreach(v srcs ilinks links)
      if(NOT ${v})
        set(${v} "")
      endif()
      string(REPLACE "\"" "\\\"" ${v} "${${v}}")
    endforeach()
    string(APPEND json "${sep}\n    \"${t}\": {\"type\": \"${type}\", \"dir\": \"${dir}\", \"ui\": \"${ui}\",\n"
      "      \"sources\": \"${srcs}\",\n      \"links\": \"${links}\",\n      \"interface_links\": \"${ilinks}\"}")
    set(sep ",")
  endforeach()
  string(APPEND json "\n  }\n}\n")
  file(WRITE ${PROJECT_BINARY_DIR}/nimbara-targets.json "${json}")

  # The built file of each program and shared library, for the run-time half of the
  # check (what they load).
  set(files "{")
  set(sep "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      string(APPEND files "${sep}\n  \"${t}\": \"$<TARGET_FILE:${t}>\"")
      set(sep ",")
    endif()
  endforeach()
  string(APPEND files "\n}\n")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/nimbara-target-files.json CONTENT "${files}")
endfunction()

# Turns moc off for a target none of whose files declares a meta-object: moc would
# still give it a translation unit of its own (mocs_compilation.cpp) that loads the
# precompiled header to compile nothing. moc reads the listed files and the header
# beside each source (foo.cpp: foo.h); a file that does not exist yet (generated)
# keeps moc on.
function(_nimbara_trim_automoc target)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(imported ${target} IMPORTED)
  if(NOT automoc OR imported)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(macros ${target} AUTOMOC_MACRO_NAMES)
  list(APPEND macros Q_OBJECT Q_GADGET Q_GADGET_EXPORT Q_NAMESPACE Q_NAMESPACE_EXPORT)
  list(REMOVE_DUPLICATES macros)
  list(JOIN macros "|" macros)
  set(files)
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.(cpp|h|hpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE file)
    get_source_file_property(skip ${file} TARGET_DIRECTORY ${target} SKIP_AUTOMOC)
    if(skip)
      continue()
    endif()
    if(NOT EXISTS ${file})
      return()
    endif()
    list(APPEND files ${file})
    if(file MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" header ${file})
      if(EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    file(STRINGS ${file} found REGEX "(${macros})([^A-Za-z0-9_]|$)" LIMIT_COUNT 1)
    if(found)
      return()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# The programs and libraries that carry the installation's run path (relative to
# themselves: the bundle) find the shared modules in the build tree too, after the
# bundle's folders (where an installation has them: cmake/Install.cmake).
function(_nimbara_run_paths_to_modules)
  _nimbara_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(install_rpath ${t} BUILD_WITH_INSTALL_RPATH)
    get_target_property(made_shared ${t} NIMBARA_MADE_SHARED)
    if(install_rpath AND NOT made_shared)
      set_property(TARGET ${t} APPEND PROPERTY INSTALL_RPATH ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    endif()
  endforeach()
endfunction()

# libnimbara-app.so takes every App module whole: their objects go in directly.
# (Linking the archives whole breaks as soon as one module names another: the
# archive then comes in twice.)
function(nimbara_finish)
  get_property(modules GLOBAL PROPERTY NIMBARA_APP_MODULES)
  foreach(module IN LISTS modules)
    target_sources(nimbara-app PRIVATE $<TARGET_OBJECTS:${module}>)
  endforeach()
  target_link_libraries(nimbara-app PRIVATE ${modules})
  if(NIMBARA_SHARED_MODULES)
    # App's objects define every symbol of its modules: the modules' own shared
    # libraries serve nothing and stay out (else two copies of App's statics).
    target_link_options(nimbara-app PRIVATE LINKER:--as-needed)
    # What the modules link privately, which a shared module does not pass on as a
    # static one does.
    foreach(module IN LISTS modules)
      get_target_property(links ${module} LINK_LIBRARIES)
      if(links)
        target_link_libraries(nimbara-app PRIVATE ${links})
      endif()
    endforeach()
    _nimbara_run_paths_to_modules()
  endif()
  _nimbara_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    _nimbara_trim_automoc(${t})
  endforeach()
  _nimbara_write_link_map()
endfunction()
