# The linker: empty for the compiler's default, or one it takes with -fuse-ld=
# (the presets CI builds take lld, a third of GNU ld's time on the sanitized
# programs).
set(NIMBARA_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld), or empty for the default")
if(NIMBARA_LINKER)
  add_link_options(-fuse-ld=${NIMBARA_LINKER})
endif()

# Relative relocations in the packed form (-z pack-relative-relocs): GNU ld 2.38 and
# lld 15 on; an older linker only warns that it does not know the option.
include(CheckLinkerFlag)
set(linker_flags "LINKER:--fatal-warnings,-z,pack-relative-relocs")
set(linker_name default)
if(NIMBARA_LINKER)
  list(PREPEND linker_flags -fuse-ld=${NIMBARA_LINKER})
  set(linker_name ${NIMBARA_LINKER})
endif()
check_linker_flag(CXX "${linker_flags}" NIMBARA_PACKS_RELOCATIONS_${linker_name})
set(NIMBARA_LINKER_PACKS_RELOCATIONS ${NIMBARA_PACKS_RELOCATIONS_${linker_name}})

# A sanitized test program takes up to 2 GB to link: as many links at once as
# memory allows at that size, whatever the build's parallelism.
cmake_host_system_information(RESULT memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR links "${memory_mib} / 3072")
if(links LESS 1)
  set(links 1)
endif()
set(NIMBARA_LINK_JOBS ${links} CACHE STRING "Links run at once (Ninja)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS nimbara_link=${NIMBARA_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK nimbara_link)
