include(GNUInstallDirs)
# Where the public headers go under the install prefix (include/quillan/engine/Log.h, ...).
set(QUILLAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quillan)
# Quillan.dll, the script SDK and the package location source (share/quillan/).
set(QUILLAN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quillan)

# Shared build helpers. Every folder of the program is one static library made
# of all the sources below it, so adding a file needs no build edit.

set(QUILLAN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wno-missing-field-initializers)

function(quillan_warnings target)
  target_compile_options(${target} PRIVATE ${QUILLAN_WARNINGS})
endfunction()

# quillan_export(TARGET...): the library is Quillan::<name without "quillan_">
# both in this tree (an alias) and in the installed package. Its public headers
# need C++20 (std::span, coroutines), so every user compiles as C++20.
function(quillan_export)
  foreach(target IN LISTS ARGN)
    string(REGEX REPLACE "^quillan_" "" short ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${short} QUILLAN_OWN ON)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_compile_features(${target} INTERFACE cxx_std_20)
    else()
      target_compile_features(${target} PUBLIC cxx_std_20)
    endif()
    add_library(Quillan::${short} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY QUILLAN_EXPORTED_TARGETS ${target})
  endforeach()
endfunction()

# quillan_include_root(ROOT FOLDER...): the include directory
# build/include/ROOT/ that holds only the named source folders (as links), so
# `#include "engine/Log.h"` keeps its spelling while a target sees no folder
# it was not given. Returns the directory in QUILLAN_INCLUDE_ROOT.
function(quillan_include_root root)
  set(dir ${QUILLAN_BINARY_DIR}/include/${root})
  foreach(folder IN LISTS ARGN)
    set(link ${dir}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} target)
      if(NOT target STREQUAL "${QUILLAN_SOURCE_DIR}/${folder}")
        file(REMOVE ${link})
      endif()
    endif()
    if(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${QUILLAN_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  set(QUILLAN_INCLUDE_ROOT ${dir} PARENT_SCOPE)
endfunction()

# Tests and benchmarks include their shared helpers by their own path
# ("tests/support/RunCommand.h", "bench/update/...").
function(quillan_test_includes target)
  quillan_include_root(tests tests bench)
  target_include_directories(${target} PRIVATE ${QUILLAN_INCLUDE_ROOT})
endfunction()

# Every library and program the layering check (tests/layering) knows:
# NAME FOLDER DEPS..., one line each, written to build/layers.txt.
function(quillan_record_layer name folder)
  set(deps "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^quillan_")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  list(JOIN deps " " deps)
  set_property(GLOBAL APPEND PROPERTY QUILLAN_LAYERS "${name} ${folder} ${deps}")
endfunction()

# Writes the layer graph for the layering check: the folder order
# (QUILLAN_FOLDERS), the stated upward arrows (QUILLAN_LAYER_EXCEPTIONS) and
# every recorded library and program with what it links.
function(quillan_write_layers file)
  list(JOIN QUILLAN_FOLDERS " " order)
  set(text "# Written by CMake from the libraries' DEPS; read by tests/layering.\norder ${order}\n")
  foreach(exception IN LISTS QUILLAN_LAYER_EXCEPTIONS)
    string(APPEND text "exception ${exception}\n")
  endforeach()
  get_property(layers GLOBAL PROPERTY QUILLAN_LAYERS)
  foreach(layer IN LISTS layers)
    string(APPEND text "layer ${layer}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# quillan_library(NAME FOLDER [EXCLUDE subfolder...] [DEPS lib...]): the
# sources of FOLDER, without those of the subfolders that are libraries of
# their own.
# The library exports only its own folder as include root: a file in it can
# include its own headers and those of the libraries in DEPS (and theirs).
function(quillan_library name folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${QUILLAN_SOURCE_DIR}/${folder}/*.cpp)
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${QUILLAN_SOURCE_DIR}/${folder}/${sub}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  quillan_include_root(${name} ${folder})
  target_include_directories(${name} PUBLIC
      $<BUILD_INTERFACE:${QUILLAN_INCLUDE_ROOT}> $<INSTALL_INTERFACE:${QUILLAN_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quillan_record_layer(${name} ${folder} ${ARG_DEPS})
  quillan_warnings(${name})
  quillan_export(${name})
  set_property(GLOBAL APPEND PROPERTY QUILLAN_HEADER_FOLDERS ${folder})
endfunction()

# quillan_executable(NAME SOURCES... [DEPS lib...])
function(quillan_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # Its own folder ("tools/bundle/Reports.h"), besides what it links.
  file(RELATIVE_PATH folder ${QUILLAN_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  quillan_include_root(${name} ${folder})
  target_include_directories(${name} PRIVATE ${QUILLAN_INCLUDE_ROOT})
  quillan_record_layer(${name} ${folder} ${ARG_DEPS})
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/bin QUILLAN_OWN ON)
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
  quillan_test_includes(${name})
  target_compile_definitions(${name} PRIVATE
      QUILLAN_SOURCE_DIR="${QUILLAN_SOURCE_DIR}" QUILLAN_BINARY_DIR="${QUILLAN_BINARY_DIR}")
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/tests QUILLAN_OWN ON)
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
  quillan_test_includes(${name})
  target_compile_definitions(${name} PRIVATE
      QUILLAN_SOURCE_DIR="${QUILLAN_SOURCE_DIR}" QUILLAN_BINARY_DIR="${QUILLAN_BINARY_DIR}")
  quillan_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLAN_BINARY_DIR}/bench QUILLAN_OWN ON)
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

# quillan_fuzz_target(NAME SOURCES file... USES lib... [TEST name] [SEEDS dir]
#                     [ENV var=value...] [TIMEOUT n] [LINK flag...])
# A libFuzzer target, built with clang (the rest of the tree builds with g++)
# into build/tests/NAME from its own sources and the library sources it needs,
# which it compiles itself, one object each; it sees the include roots of the libraries in USES
# and the tests' (LINK: linker flags of outside libraries, such as -lcrypto).
# build/fuzz/NAME/run [SECONDS] runs it (scripts/fuzz NAME
# [SECONDS] for longer) on the corpus build/fuzz/NAME/corpus, seeded from
# SEEDS, writing crashes to build/fuzz/NAME/; the test TEST (default NAME,
# label fuzz) runs it for 20 seconds. Left out without clang++ (QUILLAN_CLANGXX).
function(quillan_fuzz_target name)
  cmake_parse_arguments(ARG "" "TEST;SEEDS;TIMEOUT" "SOURCES;USES;ENV;LINK" ${ARGN})
  if(NOT QUILLAN_CLANGXX)
    return()
  endif()
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  quillan_include_root(tests tests bench)
  set(includes -I${QUILLAN_INCLUDE_ROOT})
  foreach(lib IN LISTS ARG_USES)
    list(APPEND includes -I${QUILLAN_BINARY_DIR}/include/${lib})
  endforeach()
  set(bin ${QUILLAN_BINARY_DIR}/tests/${name})
  # One object per source, each its own build step with the headers it reads
  # (a depfile), so a change to one source compiles that file alone and the
  # steps run in parallel.
  set(flags -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(objects "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${QUILLAN_SOURCE_DIR} ${source})
    set(object ${QUILLAN_BINARY_DIR}/fuzz/${name}/objects/${rel}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${object_dir})
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${QUILLAN_CLANGXX} ${flags} -fsanitize=fuzzer-no-link ${includes}
                -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Compiling ${rel} for the fuzz target ${name} (clang)"
        VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${bin}
      COMMAND ${QUILLAN_CLANGXX} ${flags} -fsanitize=fuzzer ${objects} ${ARG_LINK} -o ${bin}
      DEPENDS ${objects}
      COMMENT "Linking the fuzz target ${name} (clang, libFuzzer)"
      VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})

  set(work ${QUILLAN_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  set(env "")
  foreach(e IN LISTS ARG_ENV)
    string(APPEND env " ${e}")
  endforeach()
  file(CONFIGURE OUTPUT ${work}/run CONTENT "#!/bin/sh
# Runs the fuzz target ${name} for SECONDS (default 20): run [SECONDS]
# (written by CMake, quillan_fuzz_target).
cd '${work}' || exit 1
exec env${env} '${bin}' -max_total_time=\"\${1:-20}\" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \\
  -print_final_stats=1 -artifact_prefix='${work}/' '${work}/corpus' ${ARG_SEEDS}
" @ONLY)
  file(CHMOD ${work}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(NOT ARG_TEST)
    set(ARG_TEST ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 90)
  endif()
  add_test(NAME ${ARG_TEST} COMMAND ${work}/run 20)
  set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS fuzz)
endfunction()
