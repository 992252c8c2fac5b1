/*
 * Ends a run whose game scripts do not return from a frame, by watching the main loop's frame
 * count from a second thread. A hook early in the frame raises `frames_`; the watcher times how
 * long the count stands still and, past a limit, stores an exit code in `stalled_` and interrupts
 * the script thread. If frames move again, the hook puts up a closing dialog; if not, the watcher
 * ends the process itself. The hooks hold `this`, so the object has to outlive the last frame that
 * runs them.
 */
#include "app/client/ScriptWatchdog.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <string>
#include <unistd.h>

#include "app/client/ExitCodes.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "scripting/runtime/Runtime.h"
#include "update/MessageBox.h"

namespace quillan_client {

namespace {
using Clock = std::chrono::steady_clock;
// How long an interrupted script thread has to come back before the process ends.
constexpr std::chrono::seconds kInterruptGrace{3};

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}
}  // namespace

ScriptWatchdog::ScriptWatchdog(double frameLimit, double timeout, std::function<bool()> scriptsRun)
    : frameLimit_(frameLimit), timeout_(timeout), scriptsRun_(std::move(scriptsRun)) {}

ScriptWatchdog::~ScriptWatchdog() {
    {
        // Set under the lock the watcher tests it with; otherwise the notify could fall between
        // its test and its sleep and go unheard until the next tick.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScriptWatchdog::Start() {
    virel::Runtime::AddHook(virel::FramePhase::Early, [this] { OnFrame(); });
    // Whatever ends the run after a stall (the dialog, --exit-after-game, the
    // hand-over's own failure) ends it with the stall's code.
    virel::Runtime::AddHook(virel::FramePhase::EndOfFrame, [this] {
        if (int code = stalled_.load(std::memory_order_acquire); code && virel::Application::quitRequested())
            virel::Application::Quit(code);
    });
    thread_ = std::thread([this] { Watch(); });
}

void ScriptWatchdog::OnFrame() {
    // Stored before the count is raised, so a watcher that sees the new count also sees this
    // frame's answer.
    watching_.store(scriptsRun_(), std::memory_order_release);
    frames_.fetch_add(1, std::memory_order_release);
    int code = stalled_.load(std::memory_order_acquire);
    // Zero can mean "no stall" because both codes the watcher stores are nonzero.
    if (!code || dialogShown_) return;
    // The interrupted script thread is back: without its scripts the game
    // cannot go on.
    dialogShown_ = true;
    if (!::MessageBox::showed().empty()) return;  // the hand-over's failure dialog is up
    ::MessageBox::Show("提示", "游戏脚本长时间没有响应，已停止\n请重新启动游戏，仍不行请联系技术支持", "退出", "取消")
        ->onComplete.push_back([code](::MessageBox::EventId) { virel::Application::Quit(code); });
}

void ScriptWatchdog::Watch() {
    const auto started = Clock::now();
    std::uint64_t seen = frames_.load(std::memory_order_acquire);
    auto frameStart = Clock::now();
    std::unique_lock lock(mutex_);
    // The wait is both the 50 ms tick and the stop signal, so a frame's start is known only to
    // about 50 ms.
    while (!stop_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
        std::uint64_t now = frames_.load(std::memory_order_acquire);
        if (now != seen) {
            seen = now;
            frameStart = Clock::now();
            continue;
        }
        // While the scripts do not run, neither limit is applied here, --timeout included.
        if (seen == 0 || !watching_.load(std::memory_order_acquire)) continue;  // the set-up, the update
        double inFrame = std::chrono::duration<double>(Clock::now() - frameStart).count();
        double sinceStart = std::chrono::duration<double>(Clock::now() - started).count();
        // Zero or less turns the time-out off. It counts from the thread's start, not the frame's:
        // with a time-out of 60 and a frame limit of 10, a frame begun at 55 s is stopped just
        // after 60 s. When both limits have passed, the time-out's code wins.
        bool timedOut = timeout_ > 0 && sinceStart > timeout_;
        if (inFrame <= frameLimit_ && !timedOut) continue;
        int code = timedOut ? kExitTimeout : kExitGameFailed;
        virel::Debug::LogError(
            timedOut ? "quillan: --timeout (" + Seconds(timeout_) + " s) passed inside a frame that has run for " +
                           Seconds(inFrame) + " s: the game's scripts do not return; exit code " + std::to_string(code)
                     : "quillan: a frame has run for more than " + Seconds(frameLimit_) +
                           " s (the frame limit): the game's scripts do not return; exit code " + std::to_string(code));
        // Stored before the interrupt, so the first frame after the scripts come back already
        // finds the code.
        stalled_.store(code, std::memory_order_release);
        bool interrupted = Quillan::Interp::Runtime::InterruptMainThread();
        auto deadline = Clock::now() + kInterruptGrace;
        // The grace is skipped when the interrupt was not accepted. Waiting on stop_ also releases
        // the mutex, so the destructor can get in and cut it short.
        while (interrupted && frames_.load(std::memory_order_acquire) == seen && Clock::now() < deadline)
            stop_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
        if (stopping_ || frames_.load(std::memory_order_acquire) != seen) return;  // the frames go on: the dialog ends it
        virel::Debug::LogError("quillan: the script thread could not be interrupted; ending with exit code " +
                               std::to_string(code));
        // _exit runs no destructors or exit handlers, which could block on the stuck thread, and
        // does not flush stdio, so the open streams are flushed here.
        std::fflush(nullptr);
        _exit(code);
    }
}

}  // namespace quillan_client
