// Class binding figure, against its anchor measured in the same run:
//   the binding manager's three passes over 1,000 ClassBind records of a
//   loaded scene (each: a script behaviour with a text, two numbers and a
//   scene object, activated), against creating the same script behaviours by
//   hand-written host code that knows the class and its fields beforehand
//   (adaptor, fields set directly, Awake).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scripting/classbind/ClassBind.h"
#include "scripting/glue/GeneratedBindings.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "program/ProgramServices.h"
#include "scripting/classbind/ClassBinding.h"
#include "scripting/classbind/Tools.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/startup/LoadInterpreter.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/Stream.h"

using Clock = std::chrono::steady_clock;
using Quillan::Interp::Domain;
using Quillan::Interp::ScriptObject;

namespace {

// Number of children in the scene, and so of behaviours made on each side. The figure's printed
// names hold 1000 as plain text and have to change with it.
constexpr int kUnits = 1000;

// Called once: every round of both sides uses this one domain, so the script class's static awakes
// counter adds up over the whole run, which the check in main relies on.
std::shared_ptr<Domain> LoadScripts() {
    Quillan::Core::ScriptRuntime::Initialize();
    auto domain = Domain::Create("BindBench");
    std::ifstream in(QUILLAN_BINARY_DIR "/bench/binding/BindBench.dll", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Quillan::Interp::MemoryInputStream image(std::move(bytes));
    domain->LoadAssembly(image);
    Quillan::Managed::RegisterLinkedHostBindings();
    Quillan::Core::LoadInterpreter::InitializeInterpreter(*domain);
    return domain;
}

// A scene of one root with kUnits children; with `records` each child carries
// a ClassBind record of HotUpdateScripts.Unit.
std::string SceneText(bool records) {
    using json = nlohmann::json;
    json children = json::array();
    for (int i = 0; i < kUnits; ++i) {
        json child = {{"name", "Unit" + std::to_string(i)}};
        // Without records a child is just a named object. ByHand uses that form and adds the
        // component itself, over the same number of objects.
        if (records) {
            // Values are text even for numbers, so turning "23" into a number is part of the timed
            // binding. Child 73 gets title "unit 73", level "23" (73 % 50) and speed "1.5"; ByHand
            // must set the same values for the comparison to hold.
            json fields = json::array({
                {{"fieldType", "String"}, {"fieldName", "title"}, {"value", "unit " + std::to_string(i)}},
                {{"fieldType", "Number"}, {"fieldName", "level"}, {"value", std::to_string(i % 50)}},
                {{"fieldType", "Number"}, {"fieldName", "speed"}, {"value", "1.5"}},
                {{"fieldType", "SceneObject"}, {"fieldName", "home"}, {"value", "${this}"}},
            });
            json record = {{"className", "Unit"}, {"requireBindFields", true}, {"activeAfter", true},
                           {"fields", std::move(fields)}};
            // json::array is spelled out because a bare braced list of string-keyed pairs would
            // turn into an object, while components and scriptsToBind are lists, here of one
            // element each.
            child["components"] = json::array(
                {{{"type", "ClassBind"}, {"fields", {{"scriptsToBind", json::array({std::move(record)})}}}}});
        }
        children.push_back(std::move(child));
    }
    json scene = {{"format", "virel-scene"}, {"objects", json::array({{{"name", "Units"}, {"children", children}}})}};
    return scene.dump();
}

// Puts both sides at the same start, outside their timers. Appdomain is assigned after
// ResetStatics so that the reset cannot undo it, and LoadedScenes is replaced rather than
// extended, so no scene of an earlier round stays listed.
virel::Scene* Fresh(const std::shared_ptr<Domain>& domain, const std::string& text) {
    virel::Runtime::Reset();
    InitQuillan::ResetStatics();
    InitQuillan::Appdomain = domain;
    virel::Scene* scene = virel::SceneManager::LoadSceneFromText("Units", text);
    Quillan::Core::ClassBindMgr::LoadedScenes = {scene};
    return scene;
}

// Milliseconds for the binding passes. Loading the scene is not counted, but the search for the
// ClassBind components is, as it runs after the clock starts.
double Bound(const std::shared_ptr<Domain>& domain, const std::string& text) {
    Fresh(domain, text);
    auto t0 = Clock::now();
    Quillan::Core::ClassBindMgr::DoBind(Quillan::Core::Tools::FindObjectsOfTypeAll<Quillan::Core::ClassBind>());
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double ByHand(const std::shared_ptr<Domain>& domain, const std::string& text) {
    virel::Scene* scene = Fresh(domain, text);
    // The class and its fields are looked up before the clock starts, since the anchor stands for
    // code that already knows them.
    auto type = domain->GetType("HotUpdateScripts.Unit");
    auto title = type.FindField("title"), level = type.FindField("level"), speed = type.FindField("speed"),
         home = type.FindField("home");
    auto t0 = Clock::now();
    auto& root = *scene->GetRootObjects().front();
    for (std::size_t i = 0; i < root.transform().childCount(); ++i) {
        virel::SceneObject& o = root.transform().GetChild(i)->sceneObject();
        ScriptObject s = type.New(false);
        auto a = o.AddComponent<VirelBehaviourAdapter::Adaptor>();
        // Disabled until the instance and its fields are set, so the behaviour is not enabled half
        // filled.
        a->setEnabled(false);
        a->SetInstance(domain, s);
        MonoString* t = domain->NewString("unit " + std::to_string(i));
        // SetRaw takes a reference value (string, object) as the pointer itself, but a number by
        // the address of a variable of exactly the field's type, as with level and speed below.
        title.SetRaw(s.get(), t);
        std::int32_t l = static_cast<std::int32_t>(i % 50);
        level.SetRaw(s.get(), &l);
        float sp = 1.5f;
        speed.SetRaw(s.get(), &sp);
        // Counterpart of "${this}" in the records: home refers to the child that carries the
        // behaviour.
        MonoObject* h = Quillan::Interp::WrapHost(*domain, o.self());
        home.SetRaw(s.get(), h);
        a->setEnabled(true);
        a->Awake();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    virel::Debug::SetSink([](const virel::LogLine&) {});
    auto domain = LoadScripts();
    Quillan::Program::InstallProgramServices(Quillan::Program::ProgramServices::Standard());
    const std::string withRecords = SceneText(true), plain = SceneText(false);
    std::vector<double> bound, byHand;
    for (int round = 0; round < 9; ++round) {  // alternating, so drift hits both alike
        bound.push_back(Bound(domain, withRecords));
        byHand.push_back(ByHand(domain, plain));
    }
    // Both sides must have woken every behaviour.
    auto awakes = domain->FindType("HotUpdateScripts.Unit").FindField("awakes").Get(nullptr).As<std::int32_t>();
    // Two sides, 9 rounds, 1,000 units: 18,000. The 9 repeats the loop's count above, so change
    // both together. A mismatch ends the run before any figure is printed, so a side that skipped
    // work cannot pass as fast.
    if (awakes != 2 * 9 * kUnits) {
        std::fprintf(stderr, "bench_binding: %d behaviours woke, expected %d\n", awakes, 2 * 9 * kUnits);
        return 1;
    }
    std::sort(bound.begin(), bound.end());
    std::sort(byHand.begin(), byHand.end());
    // The median: with 9 sorted samples, index 4 has four on either side, so one slow round does
    // not move it.
    double b = bound[bound.size() / 2], h = byHand[byHand.size() / 2];
    std::printf("binding_dobind_1000_records: %.3f ms; anchor hand_written_binding_1000: %.3f ms; ratio %.2f (goal 3.0)\n",
                b, h, b / h);
    return 0;
}
