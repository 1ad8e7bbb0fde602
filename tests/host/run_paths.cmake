# Fails when a shipped binary's run path has an empty entry: the loader reads one as the
# current directory and looks there for every library the program loads.
#   cmake -DFILES=<file;...> -P run_paths.cmake
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -dW ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf cannot read ${file}")
  endif()
  if(NOT dynamic MATCHES "\\(RUNPATH\\)[^\n]*\\[([^]\n]*)\\]")
    message(FATAL_ERROR "${file} has no run path")
  endif()
  set(path "${CMAKE_MATCH_1}")
  if(path STREQUAL "" OR path MATCHES "^:|::|:$")
    message(FATAL_ERROR "${file}: run path \"${path}\" has an empty entry")
  endif()
  message(STATUS "${file}: ${path}")
endforeach()
