// The socket component against the node socket.io-client, both talking to
// the same Socket.IO peer on 127.0.0.1 in the same run, once for each
// revision (socket.io 2.x server and client; socket.io 4.x server and client):
//   - round trip of 10,000 sequential acknowledged emits (median, 99th percentile)
//   - messages per second of 100,000 emits without acknowledgement, timed until
//     the server has counted them all (an acknowledged "count" after the last)
// Each side runs twice, alternating, and keeps its best figures.
// The floor beside them: the same acknowledged emits from a minimal blocking
// client (bench/net/MinimalClient.h), the loopback's and the server's own
// time, which bounds what any client of that server can reach.
// The native side runs the engine's frame loop without pauses, as a game
// running flat out would; at 60 frames a second every answer would wait for
// the next frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/net/MinimalClient.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "net/SocketIOComponent.h"
#include "tests/peer/PeerProcess.h"

using namespace Quillan::Net;
using Clock = std::chrono::steady_clock;

namespace {

// Both clients take their amounts from here: Native loops over these constants and Node passes
// them on its command line, so a change reaches both sides of each ratio.
constexpr int kRounds = 10000;
constexpr int kCount = 100000;

// One client's results. counted is the server's own tally, which main requires to equal kCount
// before it prints a ratio.
struct Figures {
    double medianUs = 0, p99Us = 0, msgsPerS = 0;
    long counted = 0;
    std::string version;
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void SetPercentiles(Figures& f, std::vector<double>& rtts) {
    std::sort(rtts.begin(), rtts.end());
    f.medianUs = rtts[rtts.size() / 2];
    f.p99Us = rtts[std::min(rtts.size() - 1, rtts.size() * 99 / 100)];
}

Figures Floor(int port, int revision) {
    Figures f;
    f.version = "minimal";
    Quillan::Bench::MinimalClient client(port, revision);
    std::vector<double> rtts(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        client.Echo(i);
        rtts[i] = Micros(Clock::now() - t0);
    }
    SetPercentiles(f, rtts);
    return f;
}

// Steps the engine without sleeping until done() holds. The test comes before the first step, so a
// condition that is already true costs no frame. The deadline is checked between frames, so one
// long frame can overrun the limit.
template <class F>
bool StepUntil(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        virel::Runtime::Step();
    }
    return true;
}

Figures Native(const std::string& url) {
    virel::Runtime::Reset();
    auto object = virel::SceneObject::Create("bench");
    auto io = object->AddComponent<SocketIOComponent>();
    io->Init(url);  // the URL's EIO= chooses the revision
    bool connected = false;
    io->On("connect", [&](const SocketIOEvent&) { connected = true; });
    io->Connect();
    if (!StepUntil([&] { return connected; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "bench_net: the native client did not connect to %s\n", url.c_str());
        std::exit(1);
    }
    Figures f;
    f.version = "native";
    std::vector<double> rtts(kRounds);
    Json payload{{"seq", 0}, {"text", "hello"}};
    for (int i = 0; i < kRounds; ++i) {
        payload["seq"] = i;
        bool answered = false;
        const auto t0 = Clock::now();
        io->Emit("echo", payload, [&](const Json&) { answered = true; });
        if (!StepUntil([&] { return answered; })) {
            std::fprintf(stderr, "bench_net: acknowledgement %d did not come\n", i);
            std::exit(1);
        }
        rtts[i] = Micros(Clock::now() - t0);
    }
    SetPercentiles(f, rtts);

    const auto t0 = Clock::now();
    for (int i = 0; i < kCount; ++i) io->Emit("m", payload);
    bool counted = false;
    io->Emit("count", [&](const Json& args) {
        f.counted = args.at(0).get<long>();
        counted = true;
    });
    if (!StepUntil([&] { return counted; })) {
        std::fprintf(stderr, "bench_net: the count did not come\n");
        std::exit(1);
    }
    f.msgsPerS = kCount / std::chrono::duration<double>(Clock::now() - t0).count();
    io->Close();
    io->OnDestroy();
    return f;
}

Figures Node(int port, int revision) {
    const std::string cmd = "node " + std::string(QUILLAN_SOURCE_DIR) + "/tests/peer/bench-client.js http://127.0.0.1:" +
                            std::to_string(port) + " " + std::to_string(kRounds) + " " + std::to_string(kCount) + " " +
                            std::to_string(revision);
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    if (pclose(pipe) != 0 || text.empty()) {
        std::fprintf(stderr, "bench_net: the node client failed (%s)\n", cmd.c_str());
        std::exit(1);
    }
    Json j = Json::parse(text);
    Figures f;
    f.version = j["version"].get<std::string>();
    f.medianUs = j["median_us"].get<double>();
    f.p99Us = j["p99_us"].get<double>();
    f.msgsPerS = j["msgs_per_s"].get<double>();
    f.counted = j["counted"].get<long>();
    return f;
}

// One revision's figures, named with `prefix`.
bool Run(int revision, const char* prefix, const char* rttGoal, const char* throughputGoal) {
    Quillan::Testing::PeerProcess peer({"--quiet", "--revision", std::to_string(revision)});
    // Two rounds each, alternating, the best of each side kept: the server
    // warms up (its compiler) during the first client's run, and the machine
    // may be busy with other work.
    Figures node, native, floor;
    for (int round = 0; round < 2; ++round) {
        try {
            Figures f = Floor(peer.port(), revision);
            floor.medianUs = round == 0 ? f.medianUs : std::min(floor.medianUs, f.medianUs);
            floor.p99Us = round == 0 ? f.p99Us : std::min(floor.p99Us, f.p99Us);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_net: the minimal client failed against revision %d: %s\n", revision, e.what());
            return false;
        }
        for (bool isNode : {true, false}) {
            Figures f = isNode ? Node(peer.port(), revision) : Native(peer.Url());
            if (f.counted != kCount) {
                std::fprintf(stderr, "bench_net: the revision %d server counted %ld of %d (%s)\n", revision, f.counted,
                             kCount, f.version.c_str());
                return false;
            }
            Figures& best = isNode ? node : native;
            if (round == 0) {
                best = f;
            } else {
                best.medianUs = std::min(best.medianUs, f.medianUs);
                best.p99Us = std::min(best.p99Us, f.p99Us);
                best.msgsPerS = std::max(best.msgsPerS, f.msgsPerS);
            }
        }
    }
    const std::string anchor = "node socket.io-client " + node.version;
    std::printf("%s_ack_rtt_median: %.1f us; anchor %s: %.1f us; ratio %.2f (goal %s)\n", prefix, native.medianUs,
                anchor.c_str(), node.medianUs, native.medianUs / node.medianUs, rttGoal);
    std::printf("%s_ack_rtt_p99: %.1f us; anchor %s: %.1f us; ratio %.2f (goal none)\n", prefix, native.p99Us,
                anchor.c_str(), node.p99Us, native.p99Us / node.p99Us);
    std::printf("%s_ack_rtt_floor_median: %.1f us; anchor %s: %.1f us; ratio %.2f (goal none)\n", prefix,
                floor.medianUs, anchor.c_str(), node.medianUs, floor.medianUs / node.medianUs);
    std::printf("%s_ack_rtt_above_floor: %.1f us; anchor minimal blocking client: %.1f us; ratio %.2f (goal none)\n",
                prefix, native.medianUs, floor.medianUs, native.medianUs / floor.medianUs);
    std::printf("%s_emit_throughput: %.0f msg/s; anchor %s: %.0f msg/s; ratio %.2f (goal %s)\n", prefix,
                native.msgsPerS, anchor.c_str(), node.msgsPerS, native.msgsPerS / node.msgsPerS, throughputGoal);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main() {
    virel::Debug::SetSink([](const virel::LogLine&) {});
    if (!Run(3, "socketio", "<= 1", ">= 1")) return 1;
    if (!Run(4, "socketio4", "<= 0.2", ">= 1.3")) return 1;
    return 0;
}
