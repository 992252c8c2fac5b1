// quillan-demo: loads a small scene file and runs the engine's frame loop for
// a few frames; the scene's behaviours log their callbacks, a routine drives a
// short script (activation, messages, a delayed call, a clone, a destroy) and
// then quits. Every line is the engine's own log output.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/cli/CommandLine.h"
#include "engine/Application.h"
#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace fs = std::filesystem;
using namespace virel;

namespace {

// Prefixes a line with frame and real time; the time is padded to six characters, so 12.34 ms
// prints as "  12.3" and the columns line up.
std::string Stamp() {
    char buf[48];
    std::snprintf(buf, sizeof buf, "[frame %lld, %6.1f ms] ", static_cast<long long>(Time::frameCount()),
                  static_cast<double>(Time::realtimeSinceStartup()) * 1000.0);
    return buf;
}

void Say(const std::string& text) { Debug::Log(Stamp() + text); }

// The demo's components list their scene-file fields in a table; a key that
// is unknown or of the wrong kind is reported with what the type expects.
template <class C>
FieldTable Strict(std::vector<FieldEntry> entries) {
    // Both handlers capture nothing: the expected-fields text comes from C at compile time, so
    // each component type must declare a static kExpects.
    FieldTable t;
    t.entries = std::move(entries);
    t.unknownField = [](const Component&, const std::string& key) {
        return "field '" + key + "': expected " + C::kExpects;
    };
    t.badValue = [](const Component&, const std::string& key, std::string_view) {
        return "field '" + key + "': expected " + C::kExpects;
    };
    return t;
}

// Logs its callbacks; per-frame ones for the first `updates` frames.
class CallbackLogger : public Behaviour {
public:
    std::string TypeName() const override { return "CallbackLogger"; }
    static constexpr const char* kExpects = "label (text) or updates (integer)";
    std::string label = "logger";
    int updates = 2;

    const FieldTable* Fields() const override {
        // Built on the first call and shared by all instances; being static, its address stays
        // valid after the return.
        static const FieldTable table = Strict<CallbackLogger>(
            {fields::String("label", &CallbackLogger::label), fields::Int("updates", &CallbackLogger::updates)});
        return &table;
    }

    void Awake() override { Say(label + ".Awake"); }
    void OnEnable() override { Say(label + ".OnEnable"); }
    void Start() override { Say(label + ".Start"); }
    void FixedUpdate() override {
        // The counter is tested before it is raised, so just the first fixed step is logged,
        // however many follow.
        if (fixedLogged_++ < 1) Say(label + ".FixedUpdate (every " + std::to_string(Time::fixedDeltaTime()) + " s)");
    }
    void Update() override {
        // With updates = 2 the calls that see 0 and 1 log, and later ones only count. A value of 0
        // or less logs nothing.
        if (updated_++ < updates) Say(label + ".Update");
    }
    void LateUpdate() override {
        if (lateLogged_++ < updates) Say(label + ".LateUpdate");
    }
    void OnDisable() override { Say(label + ".OnDisable"); }
    void OnDestroy() override { Say(label + ".OnDestroy"); }
    void OnApplicationQuit() override { Say(label + ".OnApplicationQuit"); }

private:
    // One counter for each callback, so Update and LateUpdate each get their full number of lines.
    int updated_ = 0, lateLogged_ = 0, fixedLogged_ = 0;
};
VIREL_REGISTER_COMPONENT(CallbackLogger);

// Moves its object; answers the "Report" message with its position.
class Mover : public Behaviour {
public:
    std::string TypeName() const override { return "Mover"; }
    static constexpr const char* kExpects = "velocity [x, y, z]";
    Vector3 velocity{};
    Mover() {
        // Registered in the constructor, so the message can be answered as soon as the component
        // exists. DemoDirector's script sends it by broadcasting to Ship.
        RegisterMessage("Report", [this] {
            Vector3 p = transform().position();
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s is at (%.2f, %.2f, %.2f)", sceneObject().name().c_str(),
                          static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
            Say(buf);
        });
    }
    const FieldTable* Fields() const override {
        static const FieldTable table = Strict<Mover>({fields::Vec3<Mover>("velocity", &Mover::velocity)});
        return &table;
    }
    void Update() override {
        auto& t = transform();
        // Scaled by the frame's time, so speed does not depend on the frame rate: 2 units a second
        // over a 0.02 s frame moves 0.04. The move is in the parent's space, while Report prints
        // position().
        t.setLocalPosition(t.localPosition() + velocity * Time::deltaTime());
    }
};
VIREL_REGISTER_COMPONENT(Mover);

// Drives the demo with a routine, then quits.
class DemoDirector : public Behaviour {
public:
    std::string TypeName() const override { return "DemoDirector"; }
    static constexpr const char* kExpects = "frames (integer) or greeting (text)";
    int frames = 6;
    std::string greeting = "demo";

    DemoDirector() {
        // Reached by name through the Invoke at the end of Script. The elapsed time is cut to five
        // characters, so "0.100000" prints as "0.100".
        RegisterMessage("Finish", [this] {
            Say("delayed call Finish arrived after " + std::to_string(Time::time() - invokedAt_).substr(0, 5) +
                " s of game time; quitting");
            // Sets the exit code that main returns once the frame loop has ended.
            Application::Quit(0);
        });
    }
    const FieldTable* Fields() const override {
        static const FieldTable table = Strict<DemoDirector>(
            {fields::Int("frames", &DemoDirector::frames), fields::String("greeting", &DemoDirector::greeting)});
        return &table;
    }
    void Start() override {
        Say(greeting + ": scene '" + sceneObject().scene()->name() + "' with " +
            std::to_string(sceneObject().scene()->rootCount()) + " root objects");
        StartCoroutine(Script());
    }

private:
    // Game time at which Finish was scheduled; its handler subtracts this to report the real
    // delay.
    float invokedAt_ = 0;

    // Runs across frames, giving control back to the engine at each co_await. It expects a scene
    // object named Ship with children Shield and Turret.
    Routine Script() {
        // With frames = 6 the script goes on after six frame waits; 0 or less goes on at once.
        for (int i = 0; i < frames; ++i) co_await NextFrame{};
        auto ship = SceneObject::Find("Ship");
        Say("routine: activating Ship/Shield");
        ship->transform().Find("Shield")->sceneObject().SetActive(true);
        co_await WaitForSeconds{0.05f};
        Say("routine: broadcasting Report to Ship");
        ship->BroadcastMessage("Report");
        Say("routine: cloning Turret");
        auto* turret = ship->transform().Find("Turret");
        // The clone gets Ship's transform as its parent, so it becomes a sibling of any Turret
        // that hangs directly under Ship.
        auto clone = SceneObject::Instantiate(turret->sceneObject(), &ship->transform());
        co_await NextFrame{};
        Say("routine: destroying the clone " + clone->name() + " (completes at the end of the frame)");
        Object::Destroy(clone);
        // Destroy only takes effect at the end of the frame, so the routine polls the clone's
        // state instead of taking it as gone.
        auto gone = [clone] { return clone->IsDestroyed(); };  // named: see Routine.h on g++ 12
        co_await WaitUntil{gone};
        Say("routine: the clone is gone; scheduling Finish in 0.1 s");
        // Noted just before scheduling, so the reported delay covers the Invoke alone.
        invokedAt_ = Time::time();
        Invoke("Finish", 0.1f);
    }
};
VIREL_REGISTER_COMPONENT(DemoDirector);

// Reads Linux's link to the running program; where that fails, the working directory stands in.
fs::path ExecutableDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

constexpr const char* kProgram = "quillan-demo";
constexpr const char* kUsage =
    "usage: quillan-demo [--scene FILE] [--fps N]\n"
    "Loads a scene file (default: demo.scene.json next to the executable) and runs\n"
    "the engine's frame loop until the scene's director quits. The scene's\n"
    "behaviours log their callbacks.\n"
    "  --scene FILE  the scene file to load\n"
    "  --fps N       frames per second, 1 to 1000 (default 60)\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "exit codes: the scene's own exit code (0 by default), 1 when the scene cannot\n"
    "be loaded, 2 usage error\n";

}  // namespace

int main(int argc, char** argv) {
    // Looked up beside the program, so the default scene is found from whatever directory the demo
    // is started in.
    std::string scene = (ExecutableDir() / "demo.scene.json").string();
    double fps = 60;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A result means the option was dealt with here, and its value is the exit code.
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, kUsage)) {
            return *code;
        } else if (a == "--scene") {
            if (i + 1 >= argc) return Quillan::Cli::UsageError(kProgram, "--scene needs a file");
            scene = argv[++i];
        } else if (a == "--fps") {
            char* end = nullptr;
            // A missing value leaves end null and is refused below. So is "60x", where end stops
            // at the x, and an empty text, which parses as 0. The range test is written negated so
            // that NaN fails it too.
            fps = i + 1 < argc ? std::strtod(argv[++i], &end) : 0;
            if (!end || *end || !(fps >= 1 && fps <= 1000))
                return Quillan::Cli::UsageError(kProgram, "--fps takes a number from 1 to 1000");
        } else if (Quillan::Cli::IsOption(a)) {
            return Quillan::Cli::UsageError(kProgram, "unknown option " + a);
        } else {
            return Quillan::Cli::UsageError(kProgram, "unexpected argument " + a);
        }
    }
    // Set before the engine starts, so messages from loading the scene already come through here.
    // Info lines print bare and other levels carry their name; the flush keeps output prompt when
    // it goes to a pipe.
    Debug::SetSink([](const LogLine& line) {
        if (line.level == LogLevel::Info) std::printf("%s\n", line.text.c_str());
        else std::printf("%s: %s\n", LogLevelName(line.level), line.text.c_str());
        std::fflush(stdout);
    });
    Runtime::Reset(std::make_unique<RealClock>());
    // Has to be added before LoadScene, or the first scene's load would go unreported.
    SceneManager::AddSceneLoaded([](Scene* s, LoadSceneMode) { Say("scene '" + s->name() + "' loaded"); });
    if (!SceneManager::LoadScene(scene)) return Quillan::Cli::Failure(kProgram, "cannot load the scene " + scene);
    // Returns once something has called Application::Quit, as the director's Finish does.
    Runtime::Run(fps);
    Say("main loop ended, exit code " + std::to_string(Application::exitCode()));
    return Application::exitCode();
}
