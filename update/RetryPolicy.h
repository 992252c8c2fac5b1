#pragma once
// When a failed download (or version request) is tried again: exponential
// back-off with jitter, capped, and a budget after which the pass stops and
// the player is asked. One policy serves every retry of the update.

#include <cstdint>
#include <random>

namespace virel {
class WebRequest;
}

namespace pravel {

struct RetryPolicy {
    // Seconds before the first retry; each further one doubles, up to maxDelay.
    double firstDelay = 0.5;
    double maxDelay = 30;
    // Each delay is drawn from [d × (1 − jitter), d × (1 + jitter)], so
    // clients that failed together do not come back together.
    double jitter = 0.25;
    // Consecutive failures of one file after which the version list is
    // fetched again (once a pass): a publish during the update, or a damaged
    // list, recovers.
    int refetchAfter = 3;
    // Consecutive failures of one file that stop the pass.
    int giveUpAfter = 6;
    // A file that keeps failing for this long (from the start of its first
    // try) stops the pass after its second failure even before giveUpAfter
    // (slow failures: time-outs).
    double budgetSeconds = 60;
    // A transfer that stays below minBytesPerSecond for minRateSeconds fails
    // (a trickling link counts against the budget like a broken one).
    long minBytesPerSecond = 1024;
    double minRateSeconds = 30;

    // Seconds to wait after the `failures`-th consecutive failure (1 = the
    // first); `unit` is a uniform draw from [0, 1).
    double Delay(int failures, double unit) const;
    // Whether the pass stops after `failures` consecutive failures spread
    // over `seconds`.
    bool GiveUp(int failures, double seconds) const;

    // The process's policy (tests and settings may change it).
    static RetryPolicy& Current();
    // A uniform draw from [0, 1) for the jitter; seeded from the system.
    static double Draw();
    static void Seed(std::uint32_t seed);
    // Applies the minimum rate to a request of the update before it is sent.
    void LimitRate(virel::WebRequest& request) const;
};

}  // namespace pravel
