include(GNUInstallDirs)
# Where the public headers go under the install prefix (include/quillan/engine/Log.h, ...).
set(QUILLAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quillan)

# Shared build helpers. Every folder of the program is one static library made
# of all the sources below it, so adding a file needs no build edit.

set(QUILLAN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wno-missing-field-initializers)

function(quillan_warnings target)
  target_compile_options(${target} PRIVATE ${QUILLAN_WARNINGS})
endfunction()

# quillan_export(TARGET...): the library is Quillan::<name without "quillan_">
# both in this tree (an alias) and in the installed package.
function(quillan_export)
  foreach(target IN LISTS ARGN)
    string(REGEX REPLACE "^quillan_" "" short ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${short})
    add_library(Quillan::${short} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY QUILLAN_EXPORTED_TARGETS ${target})
  endforeach()
endfunction()

# quillan_library(NAME FOLDER [EXCLUDE subfolder...] [DEPS lib...]): the
# sources of FOLDER, without those of the subfolders that are libraries of
# their own.
function(quillan_library name folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${QUILLAN_SOURCE_DIR}/${folder}/*.cpp)
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${QUILLAN_SOURCE_DIR}/${folder}/${sub}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC
      $<BUILD_INTERFACE:${QUILLAN_SOURCE_DIR}> $<INSTALL_INTERFACE:${QUILLAN_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quillan_warnings(${name})
  quillan_export(${name})
  set_property(GLOBAL APPEND PROPERTY QUILLAN_HEADER_FOLDERS ${folder})
endfunction()

# quillan_link_whole(TARGET SCOPE lib...): links the static libraries whole,
# so components and bindings that register themselves by name are not dropped
# at link time. In an installed package the libraries are the imported
# Quillan:: targets of the same name.
function(quillan_link_whole target scope)
  # One option per call: CMake drops repeated options, so a separate
  # --whole-archive ... --no-whole-archive pair per call would not survive.
  set(build "")
  set(install "")
  foreach(lib IN LISTS ARGN)
    string(REGEX REPLACE "^quillan_" "" exported ${lib})
    string(APPEND build "$<TARGET_FILE:${lib}>,")
    string(APPEND install "$<TARGET_FILE:Quillan::${exported}>,")
  endforeach()
  target_link_libraries(${target} ${scope} ${ARGN})
  if(scope STREQUAL "INTERFACE")
    target_link_options(${target} INTERFACE
        "$<BUILD_INTERFACE:-Wl,--whole-archive,${build}--no-whole-archive>"
        "$<INSTALL_INTERFACE:-Wl,--whole-archive,${install}--no-whole-archive>")
  else()
    target_link_options(${target} ${scope} "-Wl,--whole-archive,${build}--no-whole-archive")
  endif()
endfunction()

# quillan_executable(NAME SOURCES... [DEPS lib...])
function(quillan_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/bin)
endfunction()

# quillan_test(NAME SOURCES... [DEPS lib...] [LABELS label...] [LAUNCHER program])
# One GoogleTest binary; every test in it becomes its own CTest entry,
# labelled with the binary's name too (ctest -L core_tests). A launcher runs
# each test (e.g. on a virtual display).
function(quillan_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LAUNCHER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      QUILLAN_SOURCE_DIR="${QUILLAN_SOURCE_DIR}" QUILLAN_BINARY_DIR="${QUILLAN_BINARY_DIR}")
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${QUILLAN_BINARY_DIR}
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS};${name}")
endfunction()

# quillan_bench(NAME SOURCES... [DEPS lib...]): a Google Benchmark binary in bench/.
function(quillan_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE
      QUILLAN_SOURCE_DIR="${QUILLAN_SOURCE_DIR}" QUILLAN_BINARY_DIR="${QUILLAN_BINARY_DIR}")
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/bench)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(quillan_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
