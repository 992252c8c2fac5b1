# quillan_csharp(TARGET OUTPUT <file.dll> SOURCES <cs...> [REFERENCES <dll or target file...>]
#                [DEPENDS <targets...>] [DEFINES <symbols...>] [DEBUG] [UNSAFE] [DOC <file.xml>])
# Compiles a C# library with mcs at build time. DEBUG writes <file.dll>.mdb beside it.
function(quillan_csharp target)
  cmake_parse_arguments(ARG "DEBUG;UNSAFE" "OUTPUT;DOC" "SOURCES;REFERENCES;DEPENDS;DEFINES" ${ARGN})
  set(flags -nologo -target:library -warn:4 -nowarn:169,414,649,67,1998)
  if(ARG_DEBUG)
    list(APPEND flags -debug)
  endif()
  if(ARG_UNSAFE)
    list(APPEND flags -unsafe)
  endif()
  foreach(d IN LISTS ARG_DEFINES)
    list(APPEND flags -define:${d})
  endforeach()
  set(refs)
  foreach(r IN LISTS ARG_REFERENCES)
    list(APPEND refs -r:${r})
  endforeach()
  set(outputs ${ARG_OUTPUT})
  if(ARG_DEBUG)
    list(APPEND outputs ${ARG_OUTPUT}.mdb)
  endif()
  # DOC FILE: the XML documentation of the /// comments (members without one
  # are not warned about).
  if(ARG_DOC)
    list(APPEND flags -doc:${ARG_DOC} -nowarn:1591)
    list(APPEND outputs ${ARG_DOC})
  endif()
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QUILLAN_MCS} ${flags} ${refs} -out:${ARG_OUTPUT} ${ARG_SOURCES}
      DEPENDS ${ARG_SOURCES} ${ARG_REFERENCES} ${ARG_DEPENDS}
      COMMENT "C# ${target}"
      VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()
