# Warnings on for our own targets only; Qt and QCoro headers come in as system headers.
add_library(nimbara_warnings INTERFACE)
target_compile_options(nimbara_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<CXX_COMPILER_ID:GNU>:-Wno-interference-size>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-gnu-zero-variadic-macro-arguments>)
# A unity batch includes sources as if they were headers; GCC then takes the
# anonymous-namespace types of coroutine frames for a header's ODR hazard.
if(NIMBARA_UNITY)
  target_compile_options(nimbara_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
if(NIMBARA_WERROR)
  target_compile_options(nimbara_warnings INTERFACE -Werror)
endif()
