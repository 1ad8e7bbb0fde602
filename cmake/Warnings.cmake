# Warnings on for our own targets only; Qt and QCoro headers come in as system headers.
add_library(nimbara_warnings INTERFACE)
target_compile_options(nimbara_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<CXX_COMPILER_ID:GNU>:-Wno-interference-size>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-gnu-zero-variadic-macro-arguments>)
if(NIMBARA_WERROR)
  target_compile_options(nimbara_warnings INTERFACE -Werror)
endif()
