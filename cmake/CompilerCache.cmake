# Compiles through ccache when it is installed (scripts/bootstrap installs it).
# The cache is the user's own, outside the tree, and ccache bounds its size
# (max_size, 5 GB unless configured). Paths under the source folder are rewritten
# relative to the build folder (base dir) and debug information names files
# relative to the source folder, so a clone in another folder (CI's) hits what an
# earlier build of the same sources stored. A launcher given on the command line
# (-DCMAKE_CXX_COMPILER_LAUNCHER=...) is kept as it is, unless it is ccache alone:
# that one gets the settings below too (without them no file that takes the
# precompiled header is cached). CCACHE_DISABLE=1 turns the cache off for one build.
option(NIMBARA_CCACHE "Compile through ccache when it is installed" ON)
set(given_launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
if(given_launcher MATCHES "^([^;]*/)?ccache$")
  set(NIMBARA_CCACHE_PROGRAM ${given_launcher})
  set(given_launcher "")
endif()
if(NIMBARA_CCACHE AND NOT given_launcher)
  find_program(NIMBARA_CCACHE_PROGRAM ccache)
  if(NIMBARA_CCACHE_PROGRAM)
    # The precompiled headers are freshly built in a fresh clone: ccache takes
    # them only when it neither checks their timestamps nor the macros defined
    # before them. Qt Test gives every test target its folders as macros, absolute
    # paths that would key each test's objects to the clone; only QFINDTESTDATA
    # and QTEST_MAIN read them, and the tests use neither (GoogleTest's main).
    set(launcher env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      "CCACHE_IGNOREOPTIONS=-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
      ${NIMBARA_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Clang's precompiled header records its build time unless told not to, and
      # the absolute paths of what it read: the files that take it are keyed on a
      # sum of its sources beside it (cmake/pch-checksum), the same in any folder.
      # CMake hands it over as "-Xclang -include-pch -Xclang <absolute path>",
      # which ccache keys as it is; the driver's own -include-pch it rewrites
      # relative to the base folder (the header itself is in the precompiled one).
      add_compile_options("SHELL:-Xclang -fno-pch-timestamp" -fpch-validate-input-files-content)
      set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
      list(INSERT launcher 1 CCACHE_PCH_EXTSUM=1)
      set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
      set(NIMBARA_PCH_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/pch-checksum ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
        ${launcher})
    endif()
  endif()
endif()
# Debug information and __FILE__ name files relative to the build folder, as the
# cache's rewritten command lines do: the same object wherever the tree lies (ccache
# then leaves the folder out of its key), and sanitizer traces that name files
# which exist. The build folder's own map comes last: GCC takes the last match.
file(RELATIVE_PATH to_source ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" to_source "${to_source}")
if(NOT to_source)
  set(to_source .)
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=${to_source}/ -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
