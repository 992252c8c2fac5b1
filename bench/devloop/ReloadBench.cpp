// A development run of the demo (its source tree, the plain assembly from a
// copy of build/demo-game): the time from a new assembly written into the
// assembly folder to the new scripts' first frame (DemoLoop.Start, which
// runs just before its first Update), against a restart of the client to
// the same point.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the real client as a child process and times it purely from its output file, where each
// start of the demo leaves one more matching line. Three launches give the restart figures, and
// the first of them stays alive for five rewrites of the assembly, which give the reload figures.
// Everything lives in one temporary directory, removed on success and on a failed wait alike. A
// wait that times out stops further measuring and makes the exit code 1, without printing figures.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kStarted = "[Demo] 从预制体克隆了 3 盏灯笼";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Client {
public:
    Client(const fs::path& dir, const fs::path& assemblies) : out_(dir / "client.out") {
        // The shell's exec replaces it with the client, so pid_ is the client's own and the
        // destructor's SIGTERM reaches it directly.
        std::string cmd = "exec " QUILLAN_BINARY_DIR "/bin/quillan --data-dir " + (dir / "data").string() +
                          " --plain --yes --development --source-dir " QUILLAN_SOURCE_DIR "/demo/game --assembly-dir " +
                          assemblies.string() + " >" + out_.string() + " 2>&1 </dev/null";
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Client() {
        // After a failed spawn pid_ is -1, and kill(-1) would signal every process the user may
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        // Blocks until the client has exited, so the next run can delete the data folder without a
        // live process using it.
        waitpid(pid_, &status, 0);
    }
    // Seconds until the demo's start line has shown `n` times; negative after 20 s.
    double WaitForStarts(std::size_t n, Clock::time_point from) {
        // The count is cumulative over the whole output, so reload r waits for r + 1 lines: the
        // second reload needs three.
        while (Clock::now() - from < std::chrono::seconds(20)) {
            if (Count(Read(out_), kStarted) >= n) return std::chrono::duration<double>(Clock::now() - from).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }
    std::string out() const { return Read(out_); }

private:
    fs::path out_;
    pid_t pid_ = -1;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Needs at least one value; three restarts pick index 1, five reloads index 2.
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/quillan-bench-devloop-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path dir = tmpl;
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    for (const char* f : {"HotUpdateScripts.dll", "HotUpdateScripts.dll.mdb"})
        fs::copy_file(fs::path(QUILLAN_BINARY_DIR "/demo-game") / f, bin / f);
    const std::string dll = Read(bin / "HotUpdateScripts.dll");
    const std::string mdb = Read(bin / "HotUpdateScripts.dll.mdb");
    int failed = 0;

    std::vector<double> restarts, reloads;
    for (int i = 0; i < 3 && !failed; ++i) {
        fs::remove_all(dir / "data");
        // A start line left from the previous run would otherwise satisfy the first poll before
        // the shell truncates the file.
        fs::remove(dir / "client.out");
        // Taken before the spawn, so process creation counts towards the restart.
        auto t0 = Clock::now();
        Client client(dir, bin);
        double s = client.WaitForStarts(1, t0);
        if (s < 0) {
            std::fprintf(stderr, "bench_devloop: the demo did not start:\n%s\n", client.out().c_str());
            failed = 1;
        }
        restarts.push_back(s);
        if (i > 0) continue;
        // Reloads within the first run: the same image written again.
        for (int r = 1; r <= 5 && !failed; ++r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Each temporary stream closes at the end of its statement, so both files are complete
            // before the clock starts.
            std::ofstream(bin / "HotUpdateScripts.dll", std::ios::binary | std::ios::trunc) << dll;
            std::ofstream(bin / "HotUpdateScripts.dll.mdb", std::ios::binary | std::ios::trunc) << mdb;
            auto written = Clock::now();
            double t = client.WaitForStarts(static_cast<std::size_t>(r) + 1, written);
            if (t < 0) {
                std::fprintf(stderr, "bench_devloop: reload %d did not start the demo:\n%s\n", r, client.out().c_str());
                failed = 1;
            }
            reloads.push_back(t);
        }
    }
    fs::remove_all(dir);
    if (failed) return 1;
    double reload = Median(reloads) * 1000, restart = Median(restarts) * 1000;
    std::printf("devloop_reload: %.1f ms; anchor client restart to the same frame: %.1f ms; ratio %.2f (goal 1.0)\n",
                reload, restart, reload / restart);
    std::printf("devloop_reload_goal: %.1f ms; anchor the goal from the file's arrival to the first Update: 300.0 ms; "
                "ratio %.2f (goal 1.0)\n",
                reload, reload / 300.0);
    return 0;
}
