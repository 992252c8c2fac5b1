#pragma once
// A thread that watches the frames: a script that never returns (an endless
// loop in RunGame or in a behaviour's Start) blocks the main thread, and with
// it every frame hook, --timeout's among them. When one frame has run longer
// than the limit, or --timeout passes inside one, the watchdog says so,
// interrupts the script thread (Mono raises ThreadAbortException there, which
// reports the script's stack) and, once the frames go on, has the scripts'
// failure dialog end the game; a thread Mono cannot interrupt ends the
// process with the exit code all the same.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quillan_client {

class ScriptWatchdog {
public:
    // `frameLimit` seconds per frame; `timeout` seconds since start (0: none);
    // frames are watched while `scriptsRun` says so (asked at each frame's
    // start): the update's own long steps are not scripts.
    ScriptWatchdog(double frameLimit, double timeout, std::function<bool()> scriptsRun);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    // Installs the frame hooks and starts the thread.
    void Start();

private:
    void Watch();
    void OnFrame();

    double frameLimit_, timeout_;
    std::function<bool()> scriptsRun_;
    std::atomic<bool> watching_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<int> stalled_{0};  // the exit code once a stall was found
    bool dialogShown_ = false;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillan_client
