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

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace devloop_test {

// The client running in the background, its output going to a file; ended
// (by its own process id) when the object goes.
class RunningClient {
public:
    RunningClient(const fs::path& dir, const std::string& flags) : out_(dir / "client.out") {
        std::string cmd = "exec " QUILLAN_BINARY_DIR "/bin/quillan --data-dir " + (dir / "data").string() +
                          " --plain --yes --fps 200 " + flags + " >" + out_.string() + " 2>&1 </dev/null";
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~RunningClient() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Waits (at most `seconds`) until `text` shows after offset `from`;
    // returns the offset just past it, or npos.
    std::size_t WaitFor(const std::string& text, std::size_t from = 0, double seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::string out = ReadFile(out_);
            if (auto at = out.find(text, from); at != std::string::npos) return at + text.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string::npos;
    }
    std::string out() const { return ReadFile(out_); }

private:
    fs::path out_;
    pid_t pid_ = -1;
};

}  // namespace devloop_test
