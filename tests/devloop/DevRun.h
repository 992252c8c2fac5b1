#pragma once
// The client in development mode, as a game team runs it: a small source
// tree (a game scene with the start-up component) or the demo's own, the
// plain assembly from an assembly folder, no content server, no key.

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/RunCommand.h"

namespace devloop_test {

namespace fs = std::filesystem;

// The test scripts built by the build (DevLoop.cs, twice) with their symbols.
inline const std::string kScripts = QUILLAN_BINARY_DIR "/tests/devloop/";

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "quillan-devloop-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback port nothing listens on (bound, then closed).
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// A source tree whose game scene starts DevLoop.cs (with its symbols), and
// an assembly folder holding the first build.
inline void WriteDevTree(const fs::path& tree, const fs::path& assemblies) {
    WriteFile(tree / "Assets/HotUpdateResources/Scene/Game.virel",
              R"({"format": "virel-scene", "version": 1, "objects": [
                   {"name": "Init", "components": [{"type": "InitQuillan", "fields": {"usePdb": true}}]}]})");
    fs::create_directories(assemblies);
    fs::copy_file(kScripts + "first/HotUpdateScripts.dll", assemblies / "HotUpdateScripts.dll",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(kScripts + "first/HotUpdateScripts.dll.mdb", assemblies / "HotUpdateScripts.dll.mdb",
                  fs::copy_options::overwrite_existing);
}

struct ClientRun {
    int code;
    std::string out;
};

// The client with its data in `dir`, bounded by --timeout; `extra` adds flags.
inline ClientRun Client(const fs::path& dir, const std::string& extra) {
    std::string cmd = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --data-dir " + (dir / "data").string() +
                      " --packaged-dir " + (dir / "packaged").string() + " --plain --timeout 60 --fps 200 " + extra +
                      " </dev/null 2>&1";
    auto run = quillan_test::RunCommand(cmd);
    return {run.code, run.out};
}

}  // namespace devloop_test
