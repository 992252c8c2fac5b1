/*
 * Reloads the scripts when a freshly written assembly appears on disk. Start puts a non-blocking
 * inotify watch on the folder and registers a Late hook; each frame the hook drains the queued
 * events, notes when they came, and calls ReloadScripts once they have stopped. The hook shares
 * State with the AssemblyWatch through a weak pointer, so it does nothing after the watch is
 * destroyed.
 */
#include "app/client/AssemblyWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "program/ScriptReload.h"

namespace quillan_client {

namespace {
// mcs writes the assembly, then its symbols: the reload waits until the
// folder has been quiet this long.
constexpr auto kQuiet = std::chrono::milliseconds(20);
}  // namespace

struct AssemblyWatch::State {
    int fd = -1;
    std::string assembly;  // file names that count
    std::string symbols;
    // arrived is the frame time at which a burst of changes was first seen, and while set it means
    // a reload is pending; last moves with every further change.
    std::optional<std::chrono::steady_clock::time_point> arrived, last;

    // Reads what the kernel has queued; true when one of the two files changed.
    bool Drain() {
        bool changed = false;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            // With the queue empty, read returns -1 at once because of IN_NONBLOCK; a blocking
            // descriptor would stall the frame here.
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                std::string name = e->len ? e->name : "";
                if (name == assembly || name == symbols) changed = true;
                // Records vary in length: a fixed header, then len bytes of name including its
                // padding.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return changed;
    }
};

AssemblyWatch::~AssemblyWatch() {
    if (state_ && state_->fd >= 0) close(state_->fd);
}

std::string AssemblyWatch::Start(const std::string& assemblyPath) {
    namespace fs = std::filesystem;
    auto state = std::make_shared<State>();
    fs::path path(assemblyPath);
    state->assembly = path.filename().string();
    state->symbols = state->assembly + ".mdb";
    std::string dir = path.parent_path().empty() ? "." : path.parent_path().string();
    state->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->fd < 0) return std::string("cannot watch the assembly folder: ") + std::strerror(errno);
    // Watching the folder rather than the file also catches an assembly renamed into place, and
    // IN_CLOSE_WRITE comes only once a writer has closed the file.
    if (inotify_add_watch(state->fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::string error = "cannot watch the assembly folder " + dir + ": " + std::strerror(errno);
        close(state->fd);
        return error;
    }
    state_ = state;
    virel::Debug::Log("development: a new " + state->assembly + " in " + dir + " is reloaded while the game runs");
    std::weak_ptr<State> weak = state;
    virel::Runtime::AddHook(virel::FramePhase::Late, [weak] {
        auto s = weak.lock();
        if (!s) return;
        auto now = std::chrono::steady_clock::now();
        if (s->Drain()) {
            if (!s->arrived) s->arrived = now;
            s->last = now;
        }
        // Changes seen at 0 ms and 15 ms reload in the first frame at 35 ms or later, and
        // ReloadScripts is given the 0 ms time.
        if (!s->arrived || now - *s->last < kQuiet) return;
        auto arrived = *s->arrived;
        s->arrived.reset();
        virel::Debug::Log("script reload: " + s->assembly + " changed");
        Quillan::Program::ReloadScripts(arrived);
    });
    return {};
}

}  // namespace quillan_client
