// Object model: callbacks and their gating, destruction, find, components,
// transforms, cloning and messages.

#include <gtest/gtest.h>

#include <functional>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "tests/engine/Recorder.h"

namespace virel::test {
namespace {

// Scenes, objects and time are reached through static calls, so the runtime is reset on both sides
// of a test. Objects left behind would otherwise turn up in the next test's Find calls and root
// counts.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

// Awake and OnEnable run inside AddComponent, before any frame has been stepped. Start waits for
// the first frame and comes ahead of that frame's FixedUpdate; it must not come again in the
// second.
TEST_F(ObjectTest, CallbacksRunInOrderOverTheFirstFrames) {
    auto obj = SceneObject::Create("A");
    auto r = obj->AddComponent<Recorder>();
    EXPECT_EQ(*r->journal, (Journal{"r.Awake", "r.OnEnable"}));
    // The expected list holds exactly one FixedUpdate per step, so it is tied to this step length.
    Runtime::StepFor(0.02);
    Runtime::StepFor(0.02);
    EXPECT_EQ(*r->journal, (Journal{"r.Awake", "r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate",
                                    "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

// One row of the gating table. The two start flags are applied before the component joins the
// object, then act runs, then one frame is stepped, and the whole journal must equal expected.
struct GatingCase {
    const char* name;
    std::function<void(SceneObject&, Recorder&)> act;  // runs after the component is added
    bool startActive;
    bool startEnabled;
    Journal expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in
// failures, where it would otherwise dump the bytes of the struct.
void PrintTo(const GatingCase& c, std::ostream* os) { *os << c.name; }

class GatingTest : public ObjectTest, public ::testing::WithParamInterface<GatingCase> {};

TEST_P(GatingTest, FollowsActiveAndEnabled) {
    const auto& c = GetParam();
    auto obj = SceneObject::Create("G");
    obj->SetActive(c.startActive);
    // The recorder is built by hand so that its enabled flag can be set before it joins the
    // object. AddComponent<Recorder>() on an active object would already have run Awake and
    // OnEnable.
    auto r = std::make_shared<Recorder>();
    // Updates are counted but not logged, so each expected list needs just the single summary
    // entry added after the frame.
    r->logUpdates = false;
    r->setEnabled(c.startEnabled);
    obj->AddComponent(r);
    c.act(*obj, *r);
    Runtime::StepFor(0.01);
    r->Note(std::to_string(r->updates) + " updates");
    EXPECT_EQ(*r->journal, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatingTest,
    ::testing::Values(
        GatingCase{"InactiveObjectGetsNothing", [](SceneObject&, Recorder&) {}, false, true, {"r.0 updates"}},
        GatingCase{"ActivationWakesAndEnables", [](SceneObject& o, Recorder&) { o.SetActive(true); }, false, true,
                   {"r.Awake", "r.OnEnable", "r.Start", "r.1 updates"}},
        GatingCase{"DisabledBehaviourIsAwakeOnly", [](SceneObject&, Recorder&) {}, true, false,
                   {"r.Awake", "r.0 updates"}},
        GatingCase{"EnablingLaterEnablesAndStarts", [](SceneObject&, Recorder& r) { r.setEnabled(true); }, true,
                   false, {"r.Awake", "r.OnEnable", "r.Start", "r.1 updates"}},
        GatingCase{"DisableBeforeFirstFrameSkipsStart", [](SceneObject&, Recorder& r) { r.setEnabled(false); }, true,
                   true, {"r.Awake", "r.OnEnable", "r.OnDisable", "r.0 updates"}},
        GatingCase{"DeactivateDisables", [](SceneObject& o, Recorder&) { o.SetActive(false); }, true, true,
                   {"r.Awake", "r.OnEnable", "r.OnDisable", "r.0 updates"}},
        GatingCase{"ReactivateDoesNotAwakeTwice",
                   [](SceneObject& o, Recorder&) {
                       // Switching off and on before the first frame gives an OnDisable and
                       // OnEnable pair but no second Awake. Start has not run yet, so it still
                       // follows once in the frame.
                       o.SetActive(false);
                       o.SetActive(true);
                   },
                   true, true, {"r.Awake", "r.OnEnable", "r.OnDisable", "r.OnEnable", "r.Start", "r.1 updates"}},
        GatingCase{"InactiveParentGates",
                   [](SceneObject& o, Recorder&) {
                       auto parent = SceneObject::Create("P");
                       parent->SetActive(false);
                       // The object's own active flag stays true here. Being placed under an
                       // inactive parent is enough to bring OnDisable and to hold back Start and
                       // Update.
                       o.transform().SetParent(&parent->transform());
                   },
                   true, true, {"r.Awake", "r.OnEnable", "r.OnDisable", "r.0 updates"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Destroy only marks the object; the step that follows runs the frame as usual and then takes down
// the whole subtree, child objects and components included.
TEST_F(ObjectTest, DestroyCompletesAtTheEndOfTheFrame) {
    auto parent = SceneObject::Create("Parent");
    auto child = SceneObject::Create("Child");
    child->transform().SetParent(&parent->transform());
    auto pr = parent->AddComponent<Recorder>();
    auto cr = child->AddComponent<Recorder>();
    // Both recorders write to one journal so that the order between parent and child can be
    // compared. The child's Awake and OnEnable came before this line and stay in its first
    // journal.
    cr->journal = pr->journal;
    cr->tag = "c";
    pr->logUpdates = cr->logUpdates = false;
    Runtime::StepFor(0.01);
    // Drops the start-up entries, leaving only what destruction adds.
    pr->journal->clear();

    Object::Destroy(parent);
    EXPECT_TRUE(parent->IsDestroyPending());
    EXPECT_FALSE(parent->IsDestroyed());
    EXPECT_EQ(SceneObject::Find("Child"), child);  // still there this frame
    Runtime::StepFor(0.01);
    EXPECT_EQ(pr->updates, 2);  // it updated in the frame it was destroyed in
    EXPECT_TRUE(parent->IsDestroyed());
    EXPECT_TRUE(child->IsDestroyed());
    EXPECT_TRUE(cr->IsDestroyed());
    // The parent's component gets both of its callbacks before the child's gets its first.
    EXPECT_EQ(*pr->journal, (Journal{"r.OnDisable", "r.OnDestroy", "c.OnDisable", "c.OnDestroy"}));
    // The local Refs keep the C++ objects allocated after destruction, so these calls reach live
    // memory and must report the destroyed state by throwing.
    EXPECT_THROW(parent->transform(), MissingReferenceException);
    EXPECT_THROW(cr->sceneObject(), MissingReferenceException);
    EXPECT_THROW(parent->AddComponent<Recorder>(), MissingReferenceException);
    EXPECT_EQ(SceneObject::Find("Child"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0u);
    // One more frame shows that a destroyed component is no longer updated: the count stays at 2,
    // one from the first step and one from the frame of destruction.
    Runtime::StepFor(0.01);
    EXPECT_EQ(pr->updates, 2);
}

TEST_F(ObjectTest, DestroyVariants) {
    auto a = SceneObject::Create("A");
    auto r = a->AddComponent<Recorder>();
    Object::DestroyImmediate(r);
    EXPECT_TRUE(r->IsDestroyed());
    EXPECT_EQ(a->GetComponent<Recorder>(), nullptr);
    // The one component left is the Transform that the object was created with.
    EXPECT_EQ(a->components().size(), 1u);

    auto b = SceneObject::Create("B");
    // The delay runs on stepped time: 0.3 s is short of 0.5 s, and the second step brings the
    // total to 0.6 s.
    Object::Destroy(b, 0.5f);
    Runtime::StepFor(0.3);
    EXPECT_FALSE(b->IsDestroyed());
    Runtime::StepFor(0.3);
    EXPECT_TRUE(b->IsDestroyed());

    LogCapture log;
    // A Transform can't be destroyed apart from its object. The request is refused with a log line
    // naming the type, and the object lives on.
    Object::DestroyImmediate(std::static_pointer_cast<Object>(a->transform().shared_from_this()));
    EXPECT_TRUE(log.Contains("Transform"));
    EXPECT_FALSE(a->IsDestroyed());
}

TEST_F(ObjectTest, NothingJoinsAnObjectBeingDestroyed) {
    // Tries to add a component from inside OnDestroy, when the teardown of its object is already
    // under way.
    struct Adder : Behaviour {
        Ref<Recorder> added;
        void OnDestroy() override { added = sceneObject().AddComponent<Recorder>(); }
    };
    auto a = SceneObject::Create("A");
    auto adder = a->AddComponent<Adder>();
    LogCapture log;
    Object::DestroyImmediate(a);
    EXPECT_EQ(adder->added, nullptr);
    // The added field starts out null, so the check above would also hold if OnDestroy had never
    // run. The log line proves that AddComponent was called and refused.
    EXPECT_TRUE(log.Contains("is being destroyed"));
}

TEST_F(ObjectTest, DestroyInsideOwnUpdateIsSafe) {
    struct SelfDestroyer : Behaviour {
        int updates = 0;
        void Update() override {
            ++updates;
            // Destroys the object while this Update is still on the call stack, so the engine has
            // to keep the component alive until the call returns.
            Object::DestroyImmediate(sceneObjectRef());
        }
    };
    auto a = SceneObject::Create("A");
    auto s = a->AddComponent<SelfDestroyer>();
    // With the strong references dropped below, only the engine owns the object and its component.
    // The weak pointer can then show that nothing holds on to them after destruction.
    std::weak_ptr<SelfDestroyer> weak = s;
    s.reset();
    a.reset();
    Runtime::StepFor(0.01);
    Runtime::StepFor(0.01);
    EXPECT_TRUE(weak.expired());
}

// A bare name matches at any depth, and a relative path may begin at any level. A leading slash
// ties the first part to a scene root, and each further part must be a direct child of the one
// before.
TEST_F(ObjectTest, FindByNameAndPath) {
    auto root = SceneObject::Create("Root");
    auto mid = SceneObject::Create("Mid");
    auto leaf = SceneObject::Create("Leaf");
    mid->transform().SetParent(&root->transform());
    leaf->transform().SetParent(&mid->transform());
    EXPECT_EQ(SceneObject::Find("Leaf"), leaf);
    EXPECT_EQ(SceneObject::Find("Mid/Leaf"), leaf);
    EXPECT_EQ(SceneObject::Find("/Root/Mid/Leaf"), leaf);
    // Mid is not a root, so the anchored path fails.
    EXPECT_EQ(SceneObject::Find("/Mid/Leaf"), nullptr);
    // Leaf is a grandchild of Root; a path may not skip the level between.
    EXPECT_EQ(SceneObject::Find("Root/Leaf"), nullptr);
    EXPECT_EQ(root->transform().Find("Mid/Leaf"), &leaf->transform());
    // Leaf's own flag is untouched, but an inactive ancestor makes it inactive as well.
    mid->SetActive(false);
    EXPECT_EQ(SceneObject::Find("Leaf"), nullptr);                     // the global find sees active ones
    EXPECT_EQ(root->transform().Find("Mid/Leaf"), &leaf->transform());  // the transform's sees all
    EXPECT_EQ(root->transform().Find("Nope"), nullptr);
}

// The tree is a with children b and d, and c under b. Depth-first order gives "abcd", while going
// level by level would give "abdc".
TEST_F(ObjectTest, ComponentsInChildrenDepthFirst) {
    auto a = SceneObject::Create("a");
    auto b = SceneObject::Create("b");
    auto c = SceneObject::Create("c");
    auto d = SceneObject::Create("d");
    b->transform().SetParent(&a->transform());
    c->transform().SetParent(&b->transform());
    d->transform().SetParent(&a->transform());
    // Each tag is set to the object's name, so joining the tags of a result spells out the order
    // of the visit.
    for (auto& o : {a, b, c, d}) o->AddComponent<Recorder>()->tag = o->name();
    c->SetActive(false);
    auto names = [](const std::vector<Ref<Recorder>>& rs) {
        std::string s;
        for (auto& r : rs) s += r->tag;
        return s;
    };
    EXPECT_EQ(names(a->GetComponentsInChildren<Recorder>()), "abd");
    EXPECT_EQ(names(a->GetComponentsInChildren<Recorder>(true)), "abcd");
    // The search begins at the object itself, and the active filter applies there too: c is
    // inactive, so its own recorder is found only when inactive ones are asked for.
    EXPECT_EQ(c->GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_EQ(c->GetComponentInChildren<Recorder>(true)->tag, "c");
    // The upward search also begins at the object itself, and here it returns the recorder of an
    // inactive object without being asked to.
    EXPECT_EQ(c->GetComponentInParent<Recorder>()->tag, "c");
    EXPECT_EQ(d->GetComponent<Transform>().get(), &d->transform());
    // The two are the Transform and the Recorder.
    EXPECT_EQ(b->GetComponents<Component>().size(), 2u);
}

// A component that can be created from its type name and whose one field goes through JSON. The
// method bodies follow the include of the full JSON header below; reference parameters need only a
// declaration here.
class Named : public Behaviour {
public:
    std::string TypeName() const override { return "Named"; }
    int speed = 1;
    void ReadFields(const nlohmann::json& fields) override;
    void WriteFields(nlohmann::json& fields) const override;
};
// Puts the type in the registry that AddComponent and GetComponent search by string. An
// unregistered name gives null and a log line instead.
VIREL_REGISTER_COMPONENT(Named);

}  // namespace
}  // namespace virel::test

#include <nlohmann/json.hpp>

namespace virel::test {
namespace {

// Strict reader: an unknown key or a value of the wrong kind throws, with the field named in the
// message. An absent "speed" keeps its current value, and fields read before a throw stay changed.
void Named::ReadFields(const nlohmann::json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() != "speed") throw std::runtime_error("field '" + it.key() + "': no such field");
        // The JSON library keeps integers and floating-point numbers apart, so 2.0 is rejected
        // here although its value is whole.
        if (!it.value().is_number_integer()) throw std::runtime_error("field 'speed': expected an integer");
        speed = it.value().get<int>();
    }
}
// Must write the same key that ReadFields accepts, since any other key makes reading throw.
void Named::WriteFields(nlohmann::json& fields) const { fields["speed"] = speed; }

TEST_F(ObjectTest, AddComponentByRegisteredName) {
    auto a = SceneObject::Create("A");
    auto c = a->AddComponent("Named");
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::dynamic_pointer_cast<Named>(c));
    EXPECT_EQ(a->GetComponent("Named"), c);
    EXPECT_TRUE(ComponentRegistry::Has("Named"));
    LogCapture log;
    EXPECT_EQ(a->AddComponent("NoSuchType"), nullptr);
    EXPECT_TRUE(log.Contains("unknown component type 'NoSuchType'"));
}

TEST_F(ObjectTest, TransformHierarchy) {
    auto p = SceneObject::Create("P");
    auto c = SceneObject::Create("C");
    p->transform().setLocalPosition({10, 0, 0});
    p->transform().setLocalScale({2, 2, 2});
    c->transform().setLocalPosition({1, 2, 3});
    // With true the world position is kept, so the local one is solved from the parent: (1 - 10) /
    // 2 = -4.5, 2 / 2 = 1 and 3 / 2 = 1.5. Halves are exact in binary, which lets the test compare
    // floats for equality.
    c->transform().SetParent(&p->transform(), true);
    EXPECT_EQ(c->transform().position(), (Vector3{1, 2, 3}));
    EXPECT_EQ(c->transform().localPosition(), (Vector3{-4.5f, 1, 1.5f}));
    auto d = SceneObject::Create("D");
    d->transform().setLocalPosition({1, 0, 0});
    // With false the local position is kept and the world one moves: 10 + 2 * 1 = 12.
    d->transform().SetParent(&p->transform(), false);
    EXPECT_EQ(d->transform().position(), (Vector3{12, 0, 0}));
    EXPECT_EQ(p->transform().childCount(), 2u);
    // Moving d to the front pushes c from index 0 to index 1.
    d->transform().SetAsFirstSibling();
    EXPECT_EQ(p->transform().GetChild(0), &d->transform());
    EXPECT_EQ(c->transform().GetSiblingIndex(), 1u);
    EXPECT_TRUE(c->transform().IsChildOf(&p->transform()));
    EXPECT_EQ(c->transform().root(), &p->transform());
    LogCapture log;
    // c is a child of p, so this would close a loop in the hierarchy. The call is logged and
    // refused, and p stays a root.
    p->transform().SetParent(&c->transform());
    EXPECT_TRUE(log.Contains("own subtree"));
    EXPECT_EQ(p->transform().parent(), nullptr);
    // A null parent makes c a root again, listed after p. d is still under p, so there are two
    // roots.
    c->transform().SetParent(nullptr);
    auto roots = SceneManager::GetActiveScene()->GetRootObjects();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], p);
    EXPECT_EQ(roots[1], c);
}

TEST_F(ObjectTest, InstantiateClonesSubtreeComponentsAndFields) {
    auto src = SceneObject::Create("Src");
    auto kid = SceneObject::Create("Kid");
    kid->transform().SetParent(&src->transform());
    kid->transform().setLocalPosition({0, 1, 0});
    auto n = kid->AddComponent<Named>();
    // Both 7 and the disabled state differ from the defaults, so a clone that was built without
    // copying them would fail the checks below.
    n->speed = 7;
    n->setEnabled(false);
    src->AddComponent<Recorder>();
    auto parent = SceneObject::Create("Holder");
    parent->transform().setLocalPosition({5, 0, 0});

    struct Form {
        const char* name;
        std::function<Ref<SceneObject>()> make;
        Vector3 position;
    };
    // The holder sits at x = 5. A plain parent keeps the clone's local position, giving world (5,
    // 0, 0), while the world form keeps the source's world position at the origin. The last form
    // sets the position outright.
    std::vector<Form> forms = {
        {"plain", [&] { return SceneObject::Instantiate(*src); }, {0, 0, 0}},
        {"parent", [&] { return SceneObject::Instantiate(*src, &parent->transform()); }, {5, 0, 0}},
        {"parent-world", [&] { return SceneObject::Instantiate(*src, &parent->transform(), true); }, {0, 0, 0}},
        {"position", [&] { return SceneObject::Instantiate(*src, Vector3{1, 1, 1}, Quaternion{}); }, {1, 1, 1}},
    };
    for (auto& f : forms) {
        SCOPED_TRACE(f.name);
        auto clone = f.make();
        EXPECT_EQ(clone->name(), "Src(Clone)");
        EXPECT_EQ(clone->transform().position(), f.position);
        auto rec = clone->GetComponent<Recorder>();
        ASSERT_TRUE(rec);
        EXPECT_NE(rec, src->GetComponent<Recorder>());
        // Exactly two entries show that the clone has a journal of its own; a shared one would
        // also hold the two entries of the source.
        EXPECT_EQ(*rec->journal, (Journal{"r.Awake", "r.OnEnable"}));
        auto* ck = clone->transform().Find("Kid");
        ASSERT_TRUE(ck);
        auto cn = ck->sceneObject().GetComponent<Named>();
        ASSERT_TRUE(cn);
        EXPECT_EQ(cn->speed, 7);
        EXPECT_FALSE(cn->enabled());
        EXPECT_EQ(ck->localPosition(), (Vector3{0, 1, 0}));
    }
}

// Holds one reference of each kind that cloning must tell apart: an object inside the cloned
// subtree, an object outside it, and a component inside it.
class Linker : public Behaviour {
public:
    Ref<SceneObject> inside;   // in the cloned subtree
    Ref<SceneObject> outside;  // elsewhere
    Ref<Linker> peer;          // a component of the subtree
    bool awakeSawRemap = false;
    // Copies the pointers as they are, so at this point the clone still refers to the source's
    // objects. RemapReferences must follow to turn them towards the clone's.
    void CopyFrom(const Component& source) override {
        Behaviour::CopyFrom(source);
        auto& s = static_cast<const Linker&>(source);
        inside = s.inside;
        outside = s.outside;
        peer = s.peer;
    }
    // Map swaps a reference into the source subtree for its counterpart in the clone and hands
    // back one from elsewhere unchanged, so every field can go through it alike.
    void RemapReferences(const CloneMap& map) override {
        inside = map.Map(inside);
        outside = map.Map(outside);
        peer = map.Map(peer);
    }
    // Records whether the reference was already in place when Awake ran. The null test is needed
    // because the source Linkers wake inside AddComponent, before the test sets their fields.
    // CopyFrom leaves the flag out, so a true value in the clone comes from its own Awake.
    void Awake() override { awakeSawRemap = inside && inside->name() == "Inner"; }
};

TEST_F(ObjectTest, InstantiateRemapsReferencesIntoTheClone) {
    auto src = SceneObject::Create("Src");
    auto inner = SceneObject::Create("Inner");
    auto other = SceneObject::Create("Other");
    inner->transform().SetParent(&src->transform());
    auto a = src->AddComponent<Linker>();
    auto b = inner->AddComponent<Linker>();
    a->inside = inner;
    a->outside = other;
    a->peer = b;
    auto clone = SceneObject::Instantiate(*src);
    auto ca = clone->GetComponent<Linker>();
    auto* cinner = clone->transform().Find("Inner");
    ASSERT_TRUE(ca && cinner);
    // Compares identity and not names, since the source's Inner and the clone's have the same
    // name.
    EXPECT_EQ(ca->inside.get(), &cinner->sceneObject());
    EXPECT_EQ(ca->outside, other);
    EXPECT_EQ(ca->peer, cinner->sceneObject().GetComponent<Linker>());
    EXPECT_TRUE(ca->awakeSawRemap);
    EXPECT_EQ(a->inside, inner);  // the source is untouched
}

// Registers one handler that takes an argument and one that takes none. The handlers capture this,
// so they belong to the instance that made them. A "Hit" value that is not an int would make
// any_cast throw.
class Receiver : public Behaviour {
public:
    std::vector<std::string> got;
    Receiver() {
        RegisterMessage("Hit", [this](const std::any& a) {
            got.push_back(a.has_value() ? std::to_string(std::any_cast<int>(a)) : "none");
        });
        RegisterMessage("Ping", [this] { got.push_back("ping"); });
    }
};

TEST_F(ObjectTest, MessagesByName) {
    auto top = SceneObject::Create("Top");
    auto mid = SceneObject::Create("Mid");
    auto low = SceneObject::Create("Low");
    mid->transform().SetParent(&top->transform());
    low->transform().SetParent(&mid->transform());
    auto rt = top->AddComponent<Receiver>();
    auto rm = mid->AddComponent<Receiver>();
    auto rl = low->AddComponent<Receiver>();

    // The first call reaches Mid alone. The next climbs from Low through Mid to Top, and the
    // broadcast goes from Top down to all three, with no value, hence "none".
    mid->SendMessage("Hit", 3);
    low->SendMessageUpwards("Ping");
    top->BroadcastMessage("Hit");
    rm->setEnabled(false);  // messages reach disabled behaviours too
    rm->SendMessage("Ping");
    EXPECT_EQ(rt->got, (std::vector<std::string>{"ping", "none"}));
    EXPECT_EQ(rm->got, (std::vector<std::string>{"3", "ping", "none", "ping"}));
    EXPECT_EQ(rl->got, (std::vector<std::string>{"ping", "none"}));

    LogCapture log;
    low->SetActive(false);
    low->SendMessage("Ping");  // inactive objects receive nothing
    // This option silences the report, so the single line counted next comes from the message to
    // the inactive object above.
    mid->SendMessage("Missing", {}, SendMessageOptions::DontRequireReceiver);
    EXPECT_EQ(log.Count("has no receiver"), 1u);
    // By default a receiver is required, so the same message now adds a second line, at Error
    // level.
    mid->SendMessage("Missing");
    EXPECT_EQ(log.Count("has no receiver"), 2u);
    EXPECT_EQ(log.Lines().back().level, LogLevel::Error);
    EXPECT_TRUE(log.Contains("SendMessage Missing has no receiver"));
    EXPECT_EQ(rl->got.size(), 2u);
}

TEST_F(ObjectTest, ExceptionInCallbackIsLoggedAndOthersRun) {
    struct Thrower : Behaviour {
        void Update() override { throw std::runtime_error("boom in update"); }
    };
    auto a = SceneObject::Create("A");
    // The thrower joins ahead of the recorder. If callbacks go in order of adding, a loop that
    // gave up at the first exception would leave the recorder at 0 updates.
    a->AddComponent<Thrower>();
    auto r = a->AddComponent<Recorder>();
    LogCapture log;
    Runtime::StepFor(0.01);
    EXPECT_EQ(r->updates, 1);
    // An ASSERT, because the next line indexes the first log entry and needs one to exist.
    ASSERT_EQ(log.Count("boom in update"), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Exception);
}

}  // namespace
}  // namespace virel::test
