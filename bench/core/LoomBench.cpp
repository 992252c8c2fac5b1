// Main-thread dispatcher: one million items queued from four threads and
// drained by the per-frame step, against the bare minimum (a mutex-guarded
// vector of the same callbacks, swapped out and called); and the step's cost
// with nothing queued, against one uncontended lock.

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Loom.h"
#include "engine/Runtime.h"

using namespace Quillan::Core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 4;
constexpr int kItems = 1'000'000;

template <class F>
double BestSeconds(int repeats, F&& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

template <class Push>
void Produce(Push push) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&push] {
            for (int i = 0; i < kItems / kThreads; ++i) push(i);
        });
    for (auto& th : threads) th.join();
}

struct BareQueue {
    std::mutex mutex;
    std::vector<Loom::NoDelayedQueueItem> items, working;
};

}  // namespace

int main() {
    virel::Runtime::Reset();
    Loom* loom = Loom::Current();
    std::atomic<std::int64_t> sum{0};
    std::int64_t local = 0;
    LoomAction action = [&local](const std::any& p) { local += std::any_cast<int>(p); };

    auto runLoom = [&] {
        Produce([&](int i) { Loom::QueueOnMainThread(action, i); });
        virel::Runtime::StepFor(0.02);
    };
    BareQueue bare;
    auto runBare = [&] {
        Produce([&](int i) {
            std::lock_guard lock(bare.mutex);
            bare.items.push_back(Loom::NoDelayedQueueItem{action, i});
        });
        {
            std::lock_guard lock(bare.mutex);
            bare.working.clear();
            std::swap(bare.items, bare.working);
        }
        for (auto& item : bare.working) item.action(item.param);
    };
    // Lock contention makes single runs noisy: alternate the two and keep
    // the best of each, so both see the same machine.
    double loomSeconds = 1e30, bareSeconds = 1e30;
    for (int r = 0; r < 9; ++r) {
        loomSeconds = std::min(loomSeconds, BestSeconds(1, runLoom));
        bareSeconds = std::min(bareSeconds, BestSeconds(1, runBare));
    }
    sum += local;
    double loomRate = kItems / loomSeconds, bareRate = kItems / bareSeconds;
    std::printf("loom_1m_items_4_threads: %.2f Mitems/s; anchor locked_vector_1m_items_4_threads: %.2f Mitems/s; "
                "ratio %.2f (goal >= 0.5)\n",
                loomRate / 1e6, bareRate / 1e6, loomRate / bareRate);

    const int steps = 20'000'000;
    double stepSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < steps; ++i) loom->Update();
    });
    std::mutex m;
    double lockSeconds = BestSeconds(5, [&] {
        for (int i = 0; i < steps; ++i) {
            m.lock();
            m.unlock();
        }
    });
    double stepNs = stepSeconds * 1e9 / steps, lockNs = lockSeconds * 1e9 / steps;
    std::printf("loom_step_empty: %.2f ns; anchor uncontended_mutex_lock_unlock: %.2f ns; ratio %.2f (goal < 1)\n",
                stepNs, lockNs, stepNs / lockNs);
    return sum.load() == 0 ? 1 : 0;
}
