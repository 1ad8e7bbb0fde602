# The code a cold start runs, laid out together at the front of each binary's text,
# and the resources it reads at the front of its read-only data.
# Loading maps a file's pages a whole page-cache folio at a time (up to megabytes
# on current kernels), so a few hundred functions spread over the library's text
# used to make most of it resident before the first frame. Each function gets a
# section of its own (-ffunction-sections); a linker script places the ones named
# in cmake/startup-order.txt (mangled names, written by scripts/startup-order) in
# one output section before .text. A name that no longer exists matches nothing: a
# stale list costs memory, never correctness.
option(NIMBARA_STARTUP_ORDER "Lay out the functions a cold start runs together" ON)

set(NIMBARA_STARTUP_ORDER_SCRIPT "")
# Resource files (qrc_<name>.cpp) the first frame reads.
set(NIMBARA_STARTUP_RESOURCES pose_pixels_first brand_assets)
if(NIMBARA_STARTUP_ORDER AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffunction-sections -fdata-sections)
  set(list ${PROJECT_SOURCE_DIR}/cmake/startup-order.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names REGEX "^[_A-Za-z]")
  set(script "/* Generated from cmake/startup-order.txt. */\nSECTIONS\n{\n  .text.startup_path :\n  {\n")
  foreach(n IN LISTS names)
    if(NOT n MATCHES "^[_A-Za-z0-9.$]+$")
      message(FATAL_ERROR "cmake/startup-order.txt: \"${n}\" is not a symbol name")
    endif()
    string(APPEND script "    *(.text.${n})\n")
    # GCC names a coroutine's parts after its frame (<ramp's frame>.Frame.actor and
    # .destroy), clang after the ramp (<ramp>.resume, .destroy, .cleanup): a list
    # written from a GCC build serves a clang one too.
    if(n MATCHES "E[0-9]+(_Z[^.]*)\\.Frame\\.actor$")
      foreach(part resume destroy cleanup)
        string(APPEND script "    *(.text.${CMAKE_MATCH_1}.${part})\n")
      endforeach()
    endif()
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  # The same for read-only data (-fdata-sections): first every resource file's tree,
  # which each resource look-up reads, and the resources the first frame reads (the
  # landing's picture and the logo); then the other resources (fonts, rule sets, the
  # other pictures: megabytes nothing reads at start), away from the rest.
  # On a page of its own, which starts the read-only segment: not executable.
  string(APPEND script "SECTIONS\n{\n  .rodata.startup_path ALIGN(CONSTANT (MAXPAGESIZE)) :\n  {\n")
  string(APPEND script "    *qrc_*.cpp.o(.rodata._ZL16qt_resource_name .rodata._ZL18qt_resource_struct)\n")
  foreach(resource IN LISTS NIMBARA_STARTUP_RESOURCES)
    string(APPEND script "    *qrc_${resource}.cpp.o(.rodata .rodata.*)\n")
  endforeach()
  string(APPEND script "  }\n  .rodata.resources : { *qrc_*.cpp.o(.rodata .rodata.*) }\n}\nINSERT BEFORE .rodata;\n")
  set(NIMBARA_STARTUP_ORDER_SCRIPT ${PROJECT_BINARY_DIR}/generated/startup-order.ld)
  # Rewritten only when it changes, so a reconfigure relinks nothing.
  file(CONFIGURE OUTPUT ${NIMBARA_STARTUP_ORDER_SCRIPT} CONTENT "${script}" @ONLY)
endif()

# Links <target> with the start-up layout (a no-op when it is off).
function(nimbara_startup_order target)
  if(NIMBARA_STARTUP_ORDER_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:-T,${NIMBARA_STARTUP_ORDER_SCRIPT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${NIMBARA_STARTUP_ORDER_SCRIPT})
  endif()
endfunction()
