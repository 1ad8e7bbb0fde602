# Fuzz targets (clang, libFuzzer), built by the "fuzz" preset, whose flags
# instrument everything with -fsanitize=fuzzer-no-link,address. UBSan is added only
# to the fuzzed readers (UBSAN modules below) and the targets themselves: clang 14
# fails on coroutine code built with fuzzer-no-link and undefined together.
# Each target gets a short ctest run (label "fuzz", about 20 s) from its seed corpus.
set(NIMBARA_FUZZ_SECONDS 20 CACHE STRING "Length of each fuzz target's ctest run, in seconds")
add_custom_target(fuzz_targets)

set(NIMBARA_FUZZ_UB -fsanitize=undefined -fno-sanitize-recover=undefined)

# LIBS are linked; UBSAN_LIBS (modules without coroutines) are also built with UBSan.
function(nimbara_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;UBSAN_LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS} ${F_UBSAN_LIBS} nimbara_warnings)
  target_compile_options(${name} PRIVATE ${NIMBARA_FUZZ_UB})
  foreach(lib IN LISTS F_UBSAN_LIBS)
    target_compile_options(${lib} PRIVATE ${NIMBARA_FUZZ_UB})
  endforeach()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${NIMBARA_FUZZ_UB})
  add_dependencies(fuzz_targets ${name})
  # Work on a copy of the seeds so a run never adds files to the source tree.
  add_test(NAME ${name}_short
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cp \"$2\"/* \"$1\"/ && \"$3\" -max_total_time=${NIMBARA_FUZZ_SECONDS} -max_len=65536 -timeout=10 -rss_limit_mb=4096 \"$1\""
            fuzz $<TARGET_FILE_DIR:${name}>/${name}_corpus ${F_CORPUS} $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_short PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

nimbara_add_fuzz_target(fuzz_envelope
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/envelope_fuzz.cpp
  UBSAN_LIBS backend_envelope
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/envelope)

nimbara_add_fuzz_target(fuzz_models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_fuzz.cpp
  LIBS backend_service
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/models)

nimbara_add_fuzz_target(fuzz_handoff
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/handoff_fuzz.cpp
  UBSAN_LIBS nimbara_extension_handoff
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/handoff)

nimbara_add_fuzz_target(fuzz_tunnel_options
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tunnel_options_fuzz.cpp
  UBSAN_LIBS nimbara_extension_network
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/tunnel_options)

nimbara_add_fuzz_target(fuzz_netext_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/netext_frames_fuzz.cpp
  UBSAN_LIBS nimbara_platform_netext
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/netext_frames)
