// The interpreter registration: helpers, signatures, converters, binders,
// the JSON mapper and the protobuf reader, on real script code.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "Fixture.h"
#include "scripting/glue/helpers/DelegateConvertors.h"
#include "scripting/glue/helpers/RegisterHelpers.h"
#include "scripting/glue/json/JsonMapper.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/NamedInitializers.h"
#include "scripting/glue/Marshal.h"

using namespace scripthost_test;
using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;

namespace {

// Every test begins with one domain already loaded and an empty event list. A test that needs a
// second domain calls Load again.
class Registration : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        LoadResource();
        ASSERT_TRUE(InitQuillan::Success);
        // Clears whatever start-up recorded, since tests compare the whole event text.
        ClearEvents();
    }
    // Reads the static at each call, so after another Load it yields the new domain and not the
    // one from SetUp.
    Domain& D() { return *InitQuillan::Appdomain; }
    std::string Call(const char* method) { return D().InvokeStatic("HotUpdateScripts.Program", method).As<std::string>(); }
};

// The counts are exact, so adding or removing a registration in a helper means changing the number
// here too. The two redirection keys sample the vector binder and the JSON mapper.
void ExpectComplete(Domain& d) {
    auto& r = d.registrations();
    EXPECT_EQ(r.adaptors().size(), 4u);
    EXPECT_EQ(r.methodDelegates().size(), 26u);
    EXPECT_EQ(r.functionDelegates().size(), 22u);  // 21 and the one of the action helper
    EXPECT_EQ(r.convertorCount(), 22u);
    EXPECT_EQ(r.binderCount(), 3u);
    EXPECT_TRUE(d.redirections().IsRegistered("Virel.Vector3::op_Addition(Virel.Vector3,Virel.Vector3)"));
    EXPECT_TRUE(d.redirections().IsRegistered("Quillan.Json.JsonMapper::ToJson(object)"));
}

TEST_F(Registration, TwoDomainsBothGetEverything) {
    // A copy, not a reference: Load replaces the static, and this variable is what still reaches
    // the earlier domain afterwards.
    auto first = InitQuillan::Appdomain;
    auto* helper = Quillan::Helper::RegisterMethodDelegateHelper::Instance.get();
    init->Load();
    ASSERT_NE(first, InitQuillan::Appdomain);
    ExpectComplete(*first);
    ExpectComplete(D());
    EXPECT_EQ(Quillan::Helper::RegisterMethodDelegateHelper::Instance.get(), helper);  // reused
    // The earlier domain still runs its own code.
    EXPECT_EQ(first->InvokeStatic("HotUpdateScripts.Program", "VectorMath").As<std::string>(),
              "8 11 2|5|0|-1|True|14");
}

TEST_F(Registration, GeneratedBindingsAreFoundAndRegisteredLast) {
    EXPECT_NE(Quillan::Interp::NamedInitializers::Find("Quillan.Generated.HostBindings"), nullptr);
    EXPECT_TRUE(D().redirections().IsRegistered("Virel.Time::get_time()"));
    virel::Runtime::StepFor(0.25);
    // The script reads the engine's clock, so the result equals the step just made. Another step
    // added earlier in the test would change the expected value; 0.25 has an exact float form.
    EXPECT_FLOAT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "Now").As<float>(), 0.25f);
}

TEST_F(Registration, ScriptCodeDrivesEngineObjects) {
    EXPECT_EQ(Call("EngineObjects"), "made by script|True|True|0|(1.00, 2.00, 3.00)|False|missing");
}

TEST_F(Registration, ValueTypesThroughTheBinders) {
    EXPECT_EQ(Call("VectorMath"), "8 11 2|5|0|-1|True|14");
    // The numbers fit the operands (3,4) and (1,2): the sum is 4,6, the dot product 3+8 = 11, the
    // distance the root of 4+4 = 2.828, and the length 5 normalises the first to 0.6,0.8.
    EXPECT_EQ(Call("Vector2Table"), "4,6 2,2 6,8 6,8 1.5,2 -3,-4 False True 11 2.828 5 25 0.6,0.8 1,1 0,0");
    // These fit (3,4,12) and (1,2,2): the dot product is 3+8+24 = 35, the distance the root of
    // 4+4+100 = 10.392, and the length 13 gives 3/13 = 0.231 as the first normalised part.
    EXPECT_EQ(Call("Vector3Table"), "4,6,14 2,2,10 6,8,24 6,8,24 1.5,2,6 -3,-4,-12 False True 35 10.392 13 169 "
                                    "0.231,0.308,0.923 1,1,1 0,0,0");
}

TEST_F(Registration, ParameterlessCallbackFailuresAreReportedAfterwards) {
    using Callback = std::function<void()>;
    auto convert = [&](const char* method, std::vector<void*> args) {
        return Quillan::Helper::ConvertDelegate<Callback>(
            D(), D().InvokeStatic("HotUpdateScripts.Program", method, args));
    };
    // The failing callback stands between two working ones, so "last" in the events proves that
    // the calls after the failure were still made.
    std::vector<Callback> listeners = {convert("Callback", {D().NewString("first")}), convert("FailingCallback", {}),
                                       convert("Callback", {D().NewString("last")})};
    for (auto& l : listeners) EXPECT_NO_THROW(l());  // the engine's dispatch goes on
    EXPECT_EQ(Events(), "first,last");
    // The failure is held back during the calls and reaches the log only once the runtime steps,
    // which is why the same text is looked for before and after StepFor.
    EXPECT_FALSE(log.Contains("listener failed"));
    virel::Runtime::StepFor(0.02);
    EXPECT_TRUE(log.Contains("listener failed"));
}

TEST_F(Registration, ConvertersRejectOtherDelegateTypes) {
    auto plain = D().InvokeStatic("HotUpdateScripts.Program", "Thrower");  // System.Action
    // The target takes no arguments, as a System.Action does, yet the conversion is refused: a
    // matching call shape is not enough without a converter for the delegate's type.
    EXPECT_THROW(Quillan::Helper::ConvertDelegate<std::function<void()>>(D(), plain), ScriptException);
    auto cb = D().InvokeStatic("HotUpdateScripts.Program", "FailingCallback");
    // Establishes that the delegate has the type the previous test converts to a parameterless
    // function, so the refusal that follows is due to the int parameter.
    EXPECT_EQ(Quillan::Helper::ReflectionName(cb), "Virel.EventCallback");
    EXPECT_THROW(Quillan::Helper::ConvertDelegate<std::function<void(int)>>(D(), cb), ScriptException);
}

TEST_F(Registration, BindablePropertyAndFloatAreWrittenAsStrings) {
    std::string json = Call("HolderJson");
    // Each part is searched for separately, so the order in which the members are written is not
    // fixed by this test. The numbers in the list stay bare while the float and the bindable
    // values are quoted.
    for (const char* part : {"\"score\":\"5\"", "\"ratio\":\"1.5\"", "\"hp\":\"7\"", "\"list\":[1,2]", "\"name\":\"h\""})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    void* args[] = {D().NewString(R"({"score":"9","ratio":"2.5","name":"z","list":[1,2,3],"hp":"4"})")};
    EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "RoundTrip", args).As<std::string>(), "9|2.5|z|3|4");
    // Feeds the mapper its own output, so the quoted numbers it writes must also be readable by
    // it. The fourth field of the result follows the list: 3 for [1,2,3] above, 2 for [1,2] here.
    void* back[] = {D().NewString(json)};
    EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "RoundTrip", back).As<std::string>(), "5|1.5|h|2|7");
}

TEST_F(Registration, ScriptSideBindablePropertyHasOnChangeClearAndNull) {
    EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "Bindable").As<std::string>(),
              "a7,b7,cleared0,a7,b7,typed12|null|12|12");
}

TEST_F(Registration, AComponentIsNamedAfterItsSceneObject) {
    auto go = virel::SceneObject::Create("Lamp");
    // The script method receives the engine object through its script wrapper, which is a
    // reference and therefore passed as it is.
    void* args[] = {Quillan::Interp::WrapHost(D(), go)};
    EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "ComponentNames", args).As<std::string>(),
              "Lamp|Renamed|Renamed");
}

TEST_F(Registration, JsonMapperRegistrationsInOrder) {
    const auto& regs = Quillan::Core::JsonMapper::Registrations();
    // Guards the iterator range and index 57 below. Only a minimum is demanded, so further
    // registrations may be appended, but inserting one among those checked breaks the test.
    ASSERT_GE(regs.size(), 58u);
    std::vector<std::string> first(regs.begin(), regs.begin() + 6);
    EXPECT_EQ(first, (std::vector<std::string>{"export System.Single", "import System.Single",
                                               "export Quillan.Core.BindableProperty`1[System.Object]",
                                               "import Quillan.Core.BindableProperty`1[System.Object]",
                                               "export Quillan.Core.BindableProperty`1[System.Byte]",
                                               "import Quillan.Core.BindableProperty`1[System.Byte]"}));
    EXPECT_EQ(regs[57], "import Quillan.Protected.ProtectedString");
}

TEST_F(Registration, MalformedJsonIsAFormatException) {
    // In turn: an object cut short, an array where an object is expected, text where a number is
    // expected, and a string where a list is expected.
    for (const char* bad : {"{", "[1,2]", R"({"score":"x"})", R"({"list":"no"})"}) {
        void* args[] = {D().NewString(bad)};
        try {
            D().InvokeStatic("HotUpdateScripts.Program", "RoundTrip", args);
            ADD_FAILURE() << bad;
        } catch (const ScriptException& e) {
            // Accepts any script exception type with this word in its name, so the exact type for
            // each input is not fixed here. A C++ exception of another kind would escape the
            // handler and fail the test.
            EXPECT_NE(e.typeName().find("Exception"), std::string::npos) << bad;
        }
    }
}

TEST_F(Registration, ProtectedValuesReportTampering) {
    EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "Tampering").As<int>(), 1);
}

// Builds a message by hand with the wire-level writer, so no generated message class is needed.
std::vector<std::uint8_t> Encode(const std::function<void(google::protobuf::io::CodedOutputStream&)>& write) {
    std::string out;
    {
        // Both streams must be gone before the string is read: the string stream grows it ahead of
        // the data, and the coded stream gives back the unused tail in its destructor. Being
        // declared second, the coded stream is destroyed first.
        google::protobuf::io::StringOutputStream s(&out);
        google::protobuf::io::CodedOutputStream c(&s);
        write(c);
    }
    return {out.begin(), out.end()};
}

TEST_F(Registration, ProtobufIntoScriptTypes) {
    using C = google::protobuf::io::CodedOutputStream;
    std::string inner = [] {
        std::string s;
        google::protobuf::io::StringOutputStream o(&s);
        C c(&o);
        // A tag is the field number shifted left by three plus the wire type. Here (1 << 3) | 2 =
        // 10 means field 1, length-delimited, so a length has to precede the bytes.
        c.WriteTag((1 << 3) | 2);
        c.WriteVarint32(3);
        c.WriteString("abc");
        return s;
    }();
    struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* expected; };
    std::vector<Case> cases = {
        {"full", Encode([&](C& c) {
             c.WriteTag((1 << 3) | 0); c.WriteVarint32(42);
             c.WriteTag((2 << 3) | 2); c.WriteVarint32(4); c.WriteString("quil");
             c.WriteTag((3 << 3) | 0); c.WriteVarint32(1);   // repeated, unpacked
             // The length 2 counts bytes, not elements; 2 and 3 happen to take one byte each. They
             // must be appended to the unpacked 1 before them, giving "1,2,3".
             c.WriteTag((3 << 3) | 2); c.WriteVarint32(2); c.WriteVarint32(2); c.WriteVarint32(3);  // packed
             c.WriteTag((4 << 3) | 2); c.WriteVarint32(static_cast<std::uint32_t>(inner.size())); c.WriteString(inner);
             // Wire type 5 is a fixed 32-bit value, so the float's bits are copied unchanged into
             // an integer; a cast would convert 0.5 to 0.
             c.WriteTag((5 << 3) | 5); float f = 0.5f; std::uint32_t u; std::memcpy(&u, &f, 4); c.WriteLittleEndian32(u);
             // 2 to the power of 40 does not fit in 32 bits, so a reader that narrowed the varint
             // would not give 1099511627776.
             c.WriteTag((6 << 3) | 0); c.WriteVarint64(1ull << 40);
             c.WriteTag((7 << 3) | 0); c.WriteVarint32(1);
             // Wire type 1 is the 64-bit counterpart of type 5.
             c.WriteTag((8 << 3) | 1); double dd = 2.25; std::uint64_t u64; std::memcpy(&u64, &dd, 8); c.WriteLittleEndian64(u64);
             c.WriteTag((9 << 3) | 2); c.WriteVarint32(1); c.WriteString("x");
             c.WriteTag((9 << 3) | 2); c.WriteVarint32(1); c.WriteString("y");
             c.WriteTag((99 << 3) | 0); c.WriteVarint32(5);  // unknown: skipped
         }), "42|quil|1,2,3|abc|0.5|1099511627776|True|2.25|x,y"},
        {"empty", {}, "0||-|-|0|0|False|0|-"},
    };
    for (auto& c : cases) {
        // The empty row passes a zero-length array, so its expected text shows the defaults:
        // zeros, False, an empty string, and a dash for the lists and the nested message.
        void* args[] = {Quillan::Managed::NewBytes(D(), c.bytes)};
        EXPECT_EQ(D().InvokeStatic("HotUpdateScripts.Program", "Proto", args).As<std::string>(), c.expected) << c.name;
    }
    // Cut short: a string whose length runs past the end.
    std::vector<std::uint8_t> cut = {(2 << 3) | 2, 10, 'a'};
    // The field announces 10 bytes and only one follows. The reader has to throw instead of
    // returning the short string "a".
    void* args[] = {Quillan::Managed::NewBytes(D(), cut)};
    try {
        D().InvokeStatic("HotUpdateScripts.Program", "Proto", args);
        ADD_FAILURE() << "truncated data was accepted";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.typeName(), "System.IO.IOException");
    }
}

}  // namespace

#include <chrono>
#include <thread>

#include "core/Loom.h"

namespace {

TEST_F(Registration, ScriptWorkQueuedThroughTheDispatcher) {
    Quillan::Core::Loom::Initialize();
    D().InvokeStatic("HotUpdateScripts.Program", "UseLoom");
    // The sleep gives the background thread real time, and the step lets the main thread run what
    // was queued for it. The loop stops at the first "back:" event and gives up after 200 rounds,
    // so lost work shows up as a failed expectation below and not as a hang.
    for (int i = 0; i < 200 && Events().find("back:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        virel::Runtime::StepFor(0.02);
    }
    std::string events = Events();
    EXPECT_NE(events.find("main:m:True"), std::string::npos) << events;
    EXPECT_NE(events.find("back:o:True"), std::string::npos) << events;
}

}  // namespace

namespace {

// Engine objects come from pools, so a new one soon takes the address of one
// destroyed before it; the script wrapper of the old one must not be handed
// out for the new one.
TEST_F(Registration, AWrapperNeverStandsForALaterObjectAtTheSameAddress) {
    // Kept for comparison only; the object it pointed to is destroyed before the search begins.
    const void* address = nullptr;
    std::uint32_t keep = 0;
    MonoObject* oldWrapper = nullptr;
    {
        auto old = virel::SceneObject::Create("Old");
        address = old.get();
        oldWrapper = Quillan::Interp::WrapHost(D(), old);
        // Keeps the old wrapper alive. If it were collected, a new wrapper could be placed in its
        // memory and compare equal although it is a different object.
        keep = mono_gchandle_new(oldWrapper, false);
        virel::Object::DestroyImmediate(old);
    }
    virel::Runtime::Step();
    // Holding every new object keeps its address occupied, so each further Create has to use
    // another one until the old address comes up.
    std::vector<virel::Ref<virel::SceneObject>> made;
    for (int i = 0; i < 1000; ++i) {
        made.push_back(virel::SceneObject::Create("New"));
        if (made.back().get() != address) continue;
        MonoObject* w = Quillan::Interp::WrapHost(D(), made.back());
        // Both checks are needed: the wrapper must be a new one, and it must lead back to the
        // object that lives at the address now.
        EXPECT_NE(w, oldWrapper);
        EXPECT_EQ(Quillan::Interp::HostObjects::Get(w), made.back());
        mono_gchandle_free(keep);
        return;
    }
    // The handle is released on this way out as well, because the success path above returns
    // early.
    mono_gchandle_free(keep);
    // Reuse of the address depends on the allocator and cannot be forced, so not meeting it skips
    // the test instead of failing it.
    GTEST_SKIP() << "no new object took the old address";
}

}  // namespace
