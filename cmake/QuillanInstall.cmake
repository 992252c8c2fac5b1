# cmake --install: the libraries, their public headers, the managed API
# assembly with the script-side base library, the client and the tools, an
# exported CMake package (find_package(Quillan CONFIG) -> Quillan::client,
# Quillan::engine, ...) and a pkg-config file (quillan.pc). Two components:
#   runtime  what a machine runs: the client, the tools, Quillan.dll
#   dev      what a team builds with: libraries, headers, the CMake package,
#            pkg-config, the script SDK (base library, api.md, quillan-scripts)
# (cmake --install build --component runtime; without one, both).
include(CMakePackageConfigHelpers)

set(QUILLAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillan)

get_property(exported GLOBAL PROPERTY QUILLAN_EXPORTED_TARGETS)
install(TARGETS ${exported} EXPORT QuillanTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    INCLUDES DESTINATION ${QUILLAN_INSTALL_INCLUDEDIR})
install(EXPORT QuillanTargets NAMESPACE Quillan:: DESTINATION ${QUILLAN_INSTALL_CMAKEDIR}
    FILE QuillanTargets.cmake COMPONENT dev)

get_property(header_folders GLOBAL PROPERTY QUILLAN_HEADER_FOLDERS)
foreach(folder IN LISTS header_folders)
  install(DIRECTORY ${QUILLAN_SOURCE_DIR}/${folder}/ DESTINATION ${QUILLAN_INSTALL_INCLUDEDIR}/${folder}
      COMPONENT dev FILES_MATCHING PATTERN "*.h")
endforeach()

# The managed API assembly that script code compiles against, its debug
# symbols, and the script-side base library's C# sources.
install(FILES ${QUILLAN_API_DLL} ${QUILLAN_API_DLL}.mdb DESTINATION ${QUILLAN_INSTALL_DATADIR} COMPONENT runtime)
# Compiled into a team's program built against the package, so that it finds
# this prefix's Quillan.dll wherever the prefix is (scripting/startup/).
install(FILES ${QUILLAN_SOURCE_DIR}/cmake/QuillanPackageLocation.cpp DESTINATION ${QUILLAN_INSTALL_DATADIR}
    COMPONENT dev)
# The whole script SDK in the layout quillan-scripts reads (its --sdk default
# when installed): Quillan.dll, base/*.cs and the API reference api.md.
install(FILES ${QUILLAN_SCRIPT_BASE_SOURCES} DESTINATION ${QUILLAN_INSTALL_DATADIR}/base COMPONENT dev)
if(TARGET quillan_sdk)
  install(FILES ${QUILLAN_BINARY_DIR}/sdk/api.md DESTINATION ${QUILLAN_INSTALL_DATADIR} COMPONENT dev)
  install(PROGRAMS ${QUILLAN_SOURCE_DIR}/tools/scripts/quillan-scripts DESTINATION ${CMAKE_INSTALL_BINDIR}
      COMPONENT dev)
endif()

foreach(program quillan quillan-publish quillan-serve quillan-bundle quillan-crypt quillan-sio quillan-bindgen)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

configure_package_config_file(${QUILLAN_SOURCE_DIR}/cmake/QuillanConfig.cmake.in
    ${QUILLAN_BINARY_DIR}/QuillanConfig.cmake
    INSTALL_DESTINATION ${QUILLAN_INSTALL_CMAKEDIR}
    PATH_VARS QUILLAN_INSTALL_INCLUDEDIR QUILLAN_INSTALL_DATADIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${QUILLAN_BINARY_DIR}/QuillanConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${QUILLAN_BINARY_DIR}/QuillanConfig.cmake ${QUILLAN_BINARY_DIR}/QuillanConfigVersion.cmake
    DESTINATION ${QUILLAN_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: the same libraries, each before the ones it uses.
set(pc_libs "")
foreach(lib generated_bindings program classbind frontend startup glue adaptors assets update ui net runtime
    crypto core engine io)
  string(APPEND pc_libs " -lquillan_${lib}")
endforeach()
file(RELATIVE_PATH pc_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_prefix "${pc_prefix}")
configure_file(${QUILLAN_SOURCE_DIR}/cmake/quillan.pc.in ${QUILLAN_BINARY_DIR}/quillan.pc @ONLY)
install(FILES ${QUILLAN_BINARY_DIR}/quillan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
# The window front end on its own (it needs SDL2): quillan-window.pc.
if(TARGET quillan_window)
  configure_file(${QUILLAN_SOURCE_DIR}/cmake/quillan-window.pc.in ${QUILLAN_BINARY_DIR}/quillan-window.pc @ONLY)
  install(FILES ${QUILLAN_BINARY_DIR}/quillan-window.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()
