# QUILLAN_SANITIZE: a comma-separated list of sanitizers every target of this
# tree is built with: "address,undefined" (AddressSanitizer with
# UndefinedBehaviorSanitizer) or "thread" (ThreadSanitizer). Empty: none.
# A report aborts the program, so a test that triggers one fails.
set(QUILLAN_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")

if(QUILLAN_SANITIZE)
  string(REPLACE "," ";" quillan_sanitizers "${QUILLAN_SANITIZE}")
  foreach(s IN LISTS quillan_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "QUILLAN_SANITIZE: unknown sanitizer \"${s}\" (use address,undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST quillan_sanitizers AND ("address" IN_LIST quillan_sanitizers OR "leak" IN_LIST quillan_sanitizers))
    message(FATAL_ERROR "QUILLAN_SANITIZE: thread cannot be combined with address or leak")
  endif()
  string(REPLACE ";" "," quillan_sanitize_flag "${quillan_sanitizers}")
  # Only this tree: a project that adds Quillan as a subdirectory keeps its own flags.
  add_compile_options(-fsanitize=${quillan_sanitize_flag} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${quillan_sanitize_flag})
  # GCC's flow analysis gives false "may be used uninitialized" warnings on
  # the standard library (std::regex, std::function) once sanitizers are on.
  add_compile_options(-Wno-maybe-uninitialized)
  if("undefined" IN_LIST quillan_sanitizers)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
