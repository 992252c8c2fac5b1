// Script host figures, each against its anchor measured in the same run:
//   start-up to the end of RunGame (read, decrypt, check, load, register, run
//     RunGame) against a bare embedded Mono loading the same plain assembly
//     and invoking RunGame; unloading the domain on both sides, apart;
//   the client process from "加载游戏场景" to RunGame's first line against
//     plain mono running the same assembly's RunGame from its start;
//   a script call of a bound host member (through the redirection table)
//     against a plain internal call doing the same host work;
//   a bound member returning a new handle object against a plain internal
//     call making the same object with its class and field looked up once;
//   the engine forwarding Update to 10,000 script behaviours against invoking
//     the same methods directly through Mono.
// QUILLAN_BENCH_STAGES=1 also prints the start-up stages (create, load,
// register, unload) of a few extra domains.

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/loader.h>

#include "engine/Runtime.h"
#include "scripting/glue/GeneratedBindings.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/startup/LoadInterpreter.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Runtime.h"
#include "net/SocketIOComponent.h"

using Clock = std::chrono::steady_clock;

namespace {
const std::string kDir = QUILLAN_BINARY_DIR "/bench/scripthost/";

// A file that cannot be opened yields an empty vector rather than an error; main tests for that.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Times each run separately and returns the middle value in seconds, so a few slow runs do not
// shift it. repeats must be at least 1, since an empty list has no middle element.
template <class F>
double Median(int repeats, F&& run) {
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        run();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Both values must be in the same unit, as it is printed for both. 3 ms against an anchor of 2 ms
// prints ratio 1.50. The goal is printed for the reader and not enforced.
void Line(const char* name, double value, const char* unit, const char* anchor, double anchorValue, double goal) {
    double ratio = value / anchorValue;
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %.1f)\n", name, value, unit, anchor, anchorValue,
                unit, ratio, goal);
}

// The host work behind the raw internal call: the same time value the bound member reads, without
// the redirection table. main registers it under the name the script declares.
float RawDeltaTime() { return virel::Time::deltaTime(); }

// Start-up to the end of RunGame on both sides; unloading the domain, which
// both sides do, is a figure of its own.
void StartupFigures(const std::shared_ptr<std::vector<std::uint8_t>>& encrypted, const std::vector<std::uint8_t>& plain) {
    struct Times {
        double start = 0, unload = 0;
    };
    auto ours = [&] {
        Times t;
        auto t0 = Clock::now();
        auto holder = virel::SceneObject::Create("Init");
        auto init = holder->AddComponent<InitQuillan>();
        init->key = "quillan_benchkey";
        InitQuillan::seams.loadAsset = [&](std::string_view) { return TextAssetRequest{std::nullopt, encrypted, [] {}}; };
        init->Load();
        if (!InitQuillan::Success) std::abort();
        init->OnHotFixLoaded();
        auto t1 = Clock::now();
        InitQuillan::Appdomain.reset();  // unloads the domain
        InitQuillan::Instance.reset();
        auto t2 = Clock::now();
        virel::Object::DestroyImmediate(holder);
        t.start = std::chrono::duration<double, std::milli>(t1 - t0).count();
        t.unload = std::chrono::duration<double, std::milli>(t2 - t1).count();
        return t;
    };
    auto bare = [&] {
        Times t;
        auto t0 = Clock::now();
        MonoDomain* root = Quillan::Interp::Runtime::RootDomain();
        char name[] = "bare";
        MonoDomain* d = mono_domain_create_appdomain(name, nullptr);
        mono_domain_set(d, false);
        mono_domain_assembly_open(d, Quillan::Core::ScriptRuntime::ApiAssemblyPath().c_str());
        std::vector<std::uint8_t> copy = plain;
        MonoImageOpenStatus st;
        MonoImage* img = mono_image_open_from_data_with_name(reinterpret_cast<char*>(copy.data()),
                                                             static_cast<std::uint32_t>(copy.size()), true, &st, false,
                                                             nullptr);
        MonoAssembly* a = mono_assembly_load_from_full(img, "HotUpdateScripts.dll", &st, false);
        mono_image_close(img);
        MonoClass* k = mono_class_from_name(mono_assembly_get_image(a), "HotUpdateScripts", "Program");
        MonoMethod* m = mono_class_get_method_from_name(k, "RunGame", 0);
        MonoObject* exc = nullptr;
        mono_runtime_invoke(m, nullptr, nullptr, &exc);
        auto t1 = Clock::now();
        mono_domain_set(root, false);
        MonoObject* uexc = nullptr;
        mono_domain_try_unload(d, &uexc);
        auto t2 = Clock::now();
        t.start = std::chrono::duration<double, std::milli>(t1 - t0).count();
        t.unload = std::chrono::duration<double, std::milli>(t2 - t1).count();
        return t;
    };
    ours();  // warm both paths once
    bare();
    const int n = 31;
    std::vector<double> os, bs, ou, bu;
    for (int i = 0; i < n; ++i) {
        Times o = ours(), b = bare();
        os.push_back(o.start);
        ou.push_back(o.unload);
        bs.push_back(b.start);
        bu.push_back(b.unload);
    }
    for (auto* v : {&os, &bs, &ou, &bu}) std::sort(v->begin(), v->end());
    Line("scripthost_startup_to_rungame_end", os[n / 2], "ms", "bare_mono_load_and_invoke", bs[n / 2], 1.5);
    Line("scripthost_domain_unload", ou[n / 2], "ms", "bare_mono_domain_unload", bu[n / 2], 1.5);
}

// Milliseconds from the first output line holding `from` (from the start of
// the process when empty) to the first holding `to`; -1 when `to` never comes.
double LineToLine(const std::string& command, const std::string& from, const std::string& to) {
    auto start = Clock::now();
    FILE* pipe = popen(("QUILLAN_BENCH_SAY=1 " + command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    std::optional<Clock::time_point> seen;
    if (from.empty()) seen = start;
    double ms = -1;
    while (std::fgets(buf, sizeof buf, pipe)) {
        std::string line(buf);
        if (!seen && line.find(from) != std::string::npos) seen = Clock::now();
        if (seen && ms < 0 && line.find(to) != std::string::npos)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - *seen).count();
    }
    int status = pclose(pipe);
    return status == 0 ? ms : -1;
}

// The client in development mode (plain image, no server, no download) from
// its "加载游戏场景" to RunGame's first line, against plain mono running the
// same assembly's RunGame from the start of its process.
bool ProcessFigure() {
    namespace fs = std::filesystem;
    fs::path tree = fs::temp_directory_path() / ("quillan-bench-scripthost-" + std::to_string(getpid()));
    fs::create_directories(tree / "src/Assets/HotUpdateResources/Scene");
    std::ofstream(tree / "src/Assets/HotUpdateResources/Scene/Game.virel")
        << R"({"format": "virel-scene", "version": 1, "objects": [{"name": "Init", "components": [{"type": "InitQuillan"}]}]})";
    const std::string client = QUILLAN_BINARY_DIR "/bin/quillan --yes --plain --exit-after-game --development --source-dir '" +
                               (tree / "src").string() + "' --assembly-dir '" + kDir + "' --data-dir '" +
                               (tree / "data").string() + "'";
    const std::string mono = std::string(QUILLAN_MONO) + " '" + kDir + "Launcher.exe' '" + kDir + "HotUpdateScripts.dll'";
    std::vector<double> c, m;
    for (int i = 0; i < 7; ++i) {
        c.push_back(LineToLine(client, "加载游戏场景", "[Bench] RunGame"));
        m.push_back(LineToLine(mono, "", "[Bench] RunGame"));
    }
    fs::remove_all(tree);
    std::sort(c.begin(), c.end());
    std::sort(m.begin(), m.end());
    if (c.front() < 0 || m.front() < 0) {
        std::fprintf(stderr, "scripthost_process_to_rungame: the client or mono did not reach RunGame\n");
        return false;
    }
    Line("scripthost_process_to_rungame", c[c.size() / 2], "ms", "mono_process_to_rungame", m[m.size() / 2], 1.5);
    return true;
}

bool CallFigure() {
    auto& d = *InitQuillan::Appdomain;
    if (!d.redirections().IsRegistered("Virel.Time::get_deltaTime()")) {
        std::fprintf(stderr, "scripthost_bound_call: Virel.Time::get_deltaTime() has no bound handler\n");
        return false;
    }
    const int n = 2'000'000;
    int count = n;
    void* args[] = {&count};
    auto bound = [&] { d.InvokeStatic("HotUpdateScripts.Program", "Bound", args); };
    auto raw = [&] { d.InvokeStatic("HotUpdateScripts.Program", "Raw", args); };
    bound();
    raw();
    double b = Median(7, bound) / n * 1e9;
    double r = Median(7, raw) / n * 1e9;
    Line("scripthost_bound_call", b, "ns", "raw_internal_call", r, 1.5);
    return true;
}

// The anchor of the handle figure: the class and its field found once, ever.
MonoObject* RawNewConfig() {
    // These statics are filled on the first call and belong to the domain loaded at that moment.
    // They go stale if that domain is unloaded, so this function must not be called with a later
    // one.
    static MonoClass* k = InitQuillan::Appdomain->GetType("Quillan.Net.QSocketConfig").raw();
    static MonoClassField* f = mono_class_get_field_from_name(k, "m_handle");
    // mono_object_new allocates without running a constructor, so the handle field has to be
    // filled by hand.
    MonoObject* o = mono_object_new(InitQuillan::Appdomain->raw(), k);
    // The managed object holds a raw pointer to a heap-allocated shared_ptr. Although typed as
    // void, that shared_ptr still remembers how to destroy a QSocketConfig.
    void* h = new std::shared_ptr<void>(std::make_shared<Quillan::Net::QSocketConfig>());
    // For a field of value type Mono expects the address of the value, hence &h and not h.
    mono_field_set_value(o, f, &h);
    return o;
}

bool HandleFigure() {
    auto& d = *InitQuillan::Appdomain;
    if (!d.redirections().IsRegistered("Quillan.Net.QSocketConfig::Default()")) {
        std::fprintf(stderr, "scripthost_handle_call: Quillan.Net.QSocketConfig::Default() has no bound handler\n");
        return false;
    }
    const int n = 300'000;
    int count = n;
    void* args[] = {&count};
    auto bound = [&] { d.InvokeStatic("HotUpdateScripts.Program", "Handles", args); };
    auto raw = [&] { d.InvokeStatic("HotUpdateScripts.Program", "RawHandles", args); };
    bound();
    raw();
    double b = Median(7, bound) / n * 1e9;
    double r = Median(7, raw) / n * 1e9;
    Line("scripthost_handle_call", b, "ns", "raw_internal_call_cached_class", r, 1.5);
    return true;
}

// Compares a whole engine frame over 10,000 script behaviours with a bare loop of Mono invokes on
// the same script objects.
void UpdateFigure() {
    auto& d = *InitQuillan::Appdomain;
    const int n = 10'000;
    auto type = d.GetType("HotUpdateScripts.Ticker");
    std::vector<Quillan::Interp::ScriptObject> scripts;
    std::vector<virel::Ref<virel::SceneObject>> objects;
    for (int i = 0; i < n; ++i) {
        auto go = virel::SceneObject::Create("t");
        auto a = std::make_shared<VirelBehaviourAdapter::Adaptor>();
        go->AddComponent(a);
        auto s = type.New(false);
        // The adaptor is given its script object before Awake is called by hand.
        a->SetInstance(InitQuillan::Appdomain, s);
        a->Awake();
        scripts.push_back(s);
        objects.push_back(go);
    }
    virel::Runtime::StepFor(0.001);  // Start for everyone
    auto frame = [] { virel::Runtime::StepFor(0.001); };
    // The method is looked up once, so the direct loop pays for the invocations alone.
    MonoMethod* update = type.FindMethod("Update", 0).raw();
    std::vector<MonoObject*> raw;
    for (auto& s : scripts) raw.push_back(s.get());
    auto direct = [&] {
        for (MonoObject* o : raw) {
            MonoObject* exc = nullptr;
            mono_runtime_invoke(update, o, nullptr, &exc);
        }
    };
    frame();
    direct();
    // These are milliseconds for all 10,000 updates together, not per call. The frame figure also
    // contains whatever else the engine does in a step.
    double f = Median(31, frame) * 1e3;
    double x = Median(31, direct) * 1e3;
    Line("scripthost_update_10000", f, "ms", "mono_invoke_update_10000", x, 1.5);
    // Removes the behaviours while their script domain is still loaded; main resets the statics
    // only after this returns.
    for (auto& go : objects) virel::Object::DestroyImmediate(go);
}
}  // namespace

int main() {
    virel::Runtime::Reset();
    // As the program services install does: the generated host bindings are
    // announced explicitly, or the registration finds none.
    Quillan::Managed::RegisterLinkedHostBindings();
    Quillan::Core::ScriptRuntime::Initialize();
    mono_add_internal_call("Bench.Raw::DeltaTime", reinterpret_cast<void*>(RawDeltaTime));
    mono_add_internal_call("Bench.Raw::NewConfig", reinterpret_cast<void*>(RawNewConfig));
    auto encrypted = std::make_shared<std::vector<std::uint8_t>>(ReadFile(kDir + "HotUpdateScripts.bytes"));
    auto plain = ReadFile(kDir + "HotUpdateScripts.dll");
    if (encrypted->empty() || plain.empty()) {
        std::fprintf(stderr, "bench_scripthost: the benchmark assemblies are missing in %s\n", kDir.c_str());
        return 1;
    }
    InitQuillan::seams.runtimeMode = [] { return true; };
    InitQuillan::seams.startFrameStatistics = [](bool) {};
    StartupFigures(encrypted, plain);

    // One loaded domain for the call figures.
    auto holder = virel::SceneObject::Create("Init");
    auto init = holder->AddComponent<InitQuillan>();
    init->key = "quillan_benchkey";
    InitQuillan::seams.loadAsset = [&](std::string_view) { return TextAssetRequest{std::nullopt, encrypted, [] {}}; };
    init->Load();
    if (!InitQuillan::Success) return 1;
    if (std::getenv("QUILLAN_BENCH_STAGES")) {
        for (int i = 0; i < 5; ++i) {
            auto t0 = Clock::now();
            auto d = Quillan::Interp::Domain::Create("x");
            auto t1 = Clock::now();
            Quillan::Interp::MemoryInputStream img(ReadFile(kDir + "HotUpdateScripts.dll"));
            d->LoadAssembly(img);
            auto t2 = Clock::now();
            Quillan::Managed::RegisterLinkedHostBindings();
            Quillan::Core::LoadInterpreter::InitializeInterpreter(*d);
            auto t3 = Clock::now();
            d.reset();
            auto t4 = Clock::now();
            std::printf("create %.3f load %.3f register %.3f unload %.3f ms\n",
                        std::chrono::duration<double, std::milli>(t1 - t0).count(),
                        std::chrono::duration<double, std::milli>(t2 - t1).count(),
                        std::chrono::duration<double, std::milli>(t3 - t2).count(),
                        std::chrono::duration<double, std::milli>(t4 - t3).count());
        }
    }
    // A figure that cannot be taken fails the benchmark.
    bool ok = CallFigure();
    ok = HandleFigure() && ok;
    UpdateFigure();
    InitQuillan::ResetStatics();
    ok = ProcessFigure() && ok;
    return ok ? 0 : 1;
}
