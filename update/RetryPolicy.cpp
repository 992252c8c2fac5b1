/*
 * Computes the wait between tries and decides when to stop trying, with one policy and one random
 * generator for the process.
 */
#include "update/RetryPolicy.h"

#include <algorithm>
#include <cmath>

#include "engine/web/WebRequest.h"

namespace pravel {

namespace {

std::mt19937& Rng() {
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

}  // namespace

double RetryPolicy::Delay(int failures, double unit) const {
    if (failures < 1) return 0;
    double base = firstDelay * std::pow(2.0, std::min(failures - 1, 30));
    base = std::min(base, maxDelay);
    double spread = std::clamp(jitter, 0.0, 1.0);
    // With the defaults, the third failure has a base of 2 and waits between 1.5 and 2.5 seconds.
    double delay = base * (1 - spread + 2 * spread * std::clamp(unit, 0.0, 1.0));
    // Capped again because jitter can lift a base already at maxDelay: 30 could become 37.5.
    return std::min(delay, maxDelay);
}

bool RetryPolicy::GiveUp(int failures, double seconds) const {
    // With the defaults, a single failure does not end the pass, however long it took.
    return failures >= giveUpAfter || (failures >= 2 && seconds >= budgetSeconds);
}

RetryPolicy& RetryPolicy::Current() {
    static RetryPolicy policy;
    return policy;
}

double RetryPolicy::Draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(Rng()); }

void RetryPolicy::LimitRate(virel::WebRequest& request) const {
    if (minRateSeconds > 0 && minBytesPerSecond > 0) request.SetStallTimeout(minRateSeconds, minBytesPerSecond);
}

void RetryPolicy::Seed(std::uint32_t seed) { Rng().seed(seed); }

}  // namespace pravel
