# Sanitizers every target is built with: "address;undefined" in the dev preset,
# so every dev test runs under AddressSanitizer, LeakSanitizer and UBSan. A report
# ends the program (no recovery). The tsan and fuzz presets set their own flags.
set(NIMBARA_SANITIZE "" CACHE STRING "Sanitizers for every target (address;undefined), or empty")
if(NIMBARA_SANITIZE)
  list(JOIN NIMBARA_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
  # Clang's function-type check cannot describe coroutine parts that sit in
  # sections of their own (-ffunction-sections): the assembler refuses them.
  if("undefined" IN_LIST NIMBARA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# The builds valgrind reads (ship: scripts/memcheck; demo: scripts/startup-order)
# carry DWARF 4: Debian 12's valgrind gives up on clang 14's DWARF 5 ("unhandled
# dwarf2 abbrev form code 0x25") and checks nothing.
if(NOT NIMBARA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fdebug-default-version=4)
endif()
