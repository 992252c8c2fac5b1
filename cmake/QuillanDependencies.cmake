# Every outside dependency is looked up here, once, under one name each:
#   Threads::Threads, OpenSSL::SSL, OpenSSL::Crypto (3), CURL::libcurl, ZLIB::ZLIB,
#   nlohmann_json::nlohmann_json (3), Boost::headers (1.74)   the libraries
#   PkgConfig::MONO (mono-2)       embedded Mono (scripting/runtime/)
#   QUILLAN_MCS, QUILLAN_MONO      the C# compiler (every assembly) and runtime (the SDK reference)
#   protobuf::libprotobuf          the script glue's protobuf serialiser
#   PkgConfig::QUILLAN_ZSTD        zstd (libzstd): compressed forms and deltas of content files (update/)
#   PkgConfig::QUILLAN_SDL         SDL2 with SDL2_ttf, the window front end (app/window/)
#   httplib::httplib               cpp-httplib: quillan-serve and the servers of tests and benchmarks
#   GTest::gtest, ...              the tests (QUILLAN_BUILD_TESTS)
#   QUILLAN_MONO_DEBUGGER_SOFT     Mono.Debugger.Soft.dll, the soft debugger's client
#                                  library (the tests' debugger client)
#   QUILLAN_CLANGXX                clang++ with libFuzzer, optional: the fuzz targets
#                                  (quillan_fuzz_target) are left out without it
# The installed package looks the libraries' ones up again (QuillanConfig.cmake.in).
# The tests' socket.io peer runs on node, found when it starts (QUILLAN_NODE, else PATH).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Protobuf REQUIRED)
pkg_check_modules(MONO REQUIRED IMPORTED_TARGET mono-2)
pkg_check_modules(QUILLAN_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(QUILLAN_SDL REQUIRED IMPORTED_TARGET sdl2 SDL2_ttf)
find_program(QUILLAN_MCS mcs REQUIRED)
find_program(QUILLAN_MONO mono REQUIRED)

# The Debian package builds cpp-httplib into a shared library with OpenSSL,
# zlib and brotli support; its pkg-config file carries the matching defines.
pkg_check_modules(QUILLAN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib::httplib ALIAS PkgConfig::QUILLAN_HTTPLIB)

if(QUILLAN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_file(QUILLAN_MONO_DEBUGGER_SOFT Mono.Debugger.Soft.dll PATHS /usr/lib/mono/4.5 REQUIRED)
  # Sends keys to a window on the tests' virtual display.
  find_program(QUILLAN_XDOTOOL xdotool REQUIRED)
  # Network namespaces for the update's network tests; system calls seen by
  # the durability tests.
  find_program(QUILLAN_IP ip REQUIRED)
  find_program(QUILLAN_STRACE strace REQUIRED)
endif()
find_program(QUILLAN_CLANGXX NAMES clang++ clang++-14)
# LLVM's linker links the tree's many test programs several times faster than
# the default one, which is most of a rebuild after a one-file change.
find_program(QUILLAN_LLD ld.lld)
