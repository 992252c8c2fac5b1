// Compiled into a program built against Quillan::startup from outside the
// tree (an installed package or add_subdirectory): tells the script host where
// that package keeps Quillan.dll, computed from the package's own location.
extern "C" const char* quillan_package_api_assembly();
extern "C" const char* quillan_package_api_assembly() { return QUILLAN_PACKAGE_API_DLL; }
