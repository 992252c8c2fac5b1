// Per-frame dispatch cost of 10,000 enabled behaviours with an Update
// callback, next to a plain loop of 10,000 virtual calls doing the same work,
// measured in the same run. One whole frame (Runtime::Step) is timed, so the
// figure includes everything else a frame does for those behaviours.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"

namespace {

constexpr int kCount = 10000;
constexpr int kFrames = 300;

long sink = 0;

class Ticker : public virel::Behaviour {
public:
    long ticks = 0;
    void Update() override { ++ticks; }
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
struct PlainTicker : PlainBase {
    long ticks = 0;
    void Update() override { ++ticks; }
};

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    virel::Runtime::Reset();
    std::vector<virel::Ref<Ticker>> tickers;
    for (int i = 0; i < kCount; ++i) tickers.push_back(virel::SceneObject::Create("T")->AddComponent<Ticker>());
    std::vector<std::shared_ptr<PlainBase>> owners;
    std::vector<PlainBase*> plain;
    for (int i = 0; i < kCount; ++i) {
        owners.push_back(std::make_shared<PlainTicker>());
        plain.push_back(owners.back().get());
    }
    for (int i = 0; i < 10; ++i) virel::Runtime::StepFor(0);  // Start, warm caches

    std::vector<double> engineNs, plainNs;
    for (int f = 0; f < kFrames; ++f) {
        double t0 = Now();
        virel::Runtime::StepFor(0);  // dt 0: no fixed steps
        double t1 = Now();
        for (PlainBase* p : plain) p->Update();
        double t2 = Now();
        engineNs.push_back((t1 - t0) / kCount);
        plainNs.push_back((t2 - t1) / kCount);
    }
    for (auto& t : tickers) sink += t->ticks;
    for (auto& o : owners) sink += static_cast<PlainTicker*>(o.get())->ticks;
    if (sink != 2L * kCount * (kFrames + 10) - 10L * kCount) {
        std::fprintf(stderr, "bench_engine_dispatch: wrong number of callbacks (%ld)\n", sink);
        return 1;
    }
    double e = Median(engineNs), p = Median(plainNs);
    std::printf("engine_update_dispatch: %.2f ns/callback; anchor plain_virtual_loop: %.2f ns/call; ratio %.2f (goal <= 3)\n",
                e, p, e / p);
    return 0;
}
