// The script domain over the real Mono runtime, with assemblies compiled by
// mcs during the build (tests/interp/cs).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <iterator>
#include <thread>
#include <variant>

#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Redirection.h"
#include "scripting/runtime/ReleaseQueue.h"
#include "scripting/runtime/Runtime.h"
#include "scripting/runtime/ScopedMonoThread.h"
#include "scripting/runtime/ScriptDelegate.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/runtime/Stream.h"

using namespace Quillan::Interp;

namespace {
// Loads C# test assemblies into script domains and checks how native code and scripts reach each
// other. InitOnce starts the runtime and connects the native functions once per process;
// LoadScripts then creates a domain and fills it, and the DomainTest fixture does so anew for each
// test. Calls into scripts take an array of pointers: the address of a value, or the managed
// object itself for a string or other reference. Calls out of scripts pass through the _ic
// functions to Dispatch, which runs the handler that the calling domain has registered for the
// member.
const std::string kDir = QUILLAN_BINARY_DIR "/tests/interp/";

// A file that cannot be opened gives an empty vector and no error, so a missing assembly shows up
// later as a failed load.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Internal calls of TestApi.Native, as the bindings generator writes them.
MemberId g_twice, g_echo, g_fail;
// The frame carries pointers to the argument and to r. The handler reads the one through Arg and
// fills the other through Return.
int Twice_ic(int v) {
    int r = 0;
    void* a[] = {&v};
    CallFrame f{nullptr, g_twice, nullptr, a, 1, &r};
    Dispatch(f);
    return r;
}
// The argument slot holds the address of the string reference, not the reference itself, so a
// handler reads it with Arg<MonoString*>. The frame is made without a domain; Dispatch supplies
// the one that handlers use to create their result.
MonoString* Echo_ic(MonoString* s) {
    MonoString* r = nullptr;
    void* a[] = {&s};
    CallFrame f{nullptr, g_echo, nullptr, a, 1, &r};
    Dispatch(f);
    return r;
}
// With neither arguments nor a result slot, a handler that called Arg or Return here would get an
// out_of_range error.
void Fail_ic() {
    CallFrame f{nullptr, g_fail, nullptr, nullptr, 0, nullptr};
    Dispatch(f);
}

void InitOnce() {
    // The static local runs its initialiser once, however many tests call this function.
    static bool done = [] {
        Runtime::Initialize({{kDir + "TestApi.dll"}});
        // The ids are stored before the functions are connected, because each _ic function puts
        // its id into the frame it dispatches.
        g_twice = Members::Declare("TestApi.Native::Twice(int)", true);
        g_echo = Members::Declare("TestApi.Native::Echo(string)", true);
        g_fail = Members::Declare("TestApi.Native::Fail()", true);
        // Mono's name for the internal call has no parameter list, while the member key declared
        // above includes one. The two must name the same method.
        mono_add_internal_call("TestApi.Native::Twice", reinterpret_cast<void*>(Twice_ic));
        mono_add_internal_call("TestApi.Native::Echo", reinterpret_cast<void*>(Echo_ic));
        mono_add_internal_call("TestApi.Native::Fail", reinterpret_cast<void*>(Fail_ic));
        return true;
    }();
    (void)done;
}

std::shared_ptr<Domain> LoadScripts(const std::string& dll, bool symbols = false) {
    InitOnce();
    auto d = Domain::Create("test");
    MemoryInputStream image(ReadFile(dll));
    MemoryInputStream mdb(symbols ? ReadFile(dll + ".mdb") : std::vector<std::uint8_t>{});
    // Without symbols a null pointer is passed instead of the empty stream. Both streams are
    // locals, so LoadAssembly has to finish reading them before it returns.
    d->LoadAssembly(image, symbols ? &mdb : nullptr);
    return d;
}

class DomainTest : public ::testing::Test {
protected:
    // A new domain for each test keeps static fields and registered handlers from carrying over to
    // the next one.
    void SetUp() override { domain = LoadScripts(kDir + "InterpScripts.dll", true); }
    std::shared_ptr<Domain> domain;
};

// Argument storage for a table of static calls.
using Arg = std::variant<int, long, float, bool, std::string>;
struct StaticCall {
    const char* method;
    std::vector<Arg> args;
    const char* expected;  // text form of the result
};

// GoogleTest finds this function by overload and uses it to show the parameter in readable form.
void PrintTo(const StaticCall& c, std::ostream* os) { *os << c.method << "/" << c.expected; }

class StaticInvoke : public DomainTest, public ::testing::WithParamInterface<StaticCall> {};

// A handler that reads past the call's arguments, or gives a result to a
// call without one, gets an error naming the member instead of reading or
// writing whatever lies there.
TEST(CallFrame, ArgumentsAndResultStayInsideTheCall) {
    const MemberId id = Members::Declare("TestApi.Frame::Scale(int)", true);
    int value = 7;
    void* a[] = {&value};
    // The frame announces one argument, and its last field, the result slot, is null. Index 0 is
    // therefore the sole valid one, and a Return has nowhere to write.
    CallFrame f{nullptr, id, nullptr, a, 1, nullptr};
    EXPECT_EQ(f.Arg<int>(0), 7);
    // One past the end and one below the start, the nearest wrong index on either side.
    for (int i : {1, -1}) {
        try {
            (void)f.Arg<int>(i);
            ADD_FAILURE() << "argument " << i << " was read";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "internal call TestApi.Frame::Scale(int) has 1 argument(s); argument " +
                                                 std::to_string(i) + " was asked for");
        }
    }
    try {
        f.Return<int>(1);
        ADD_FAILURE() << "a result was written";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "internal call TestApi.Frame::Scale(int) returns nothing; a result was given");
    }
    CallFrame none;
    EXPECT_THROW((void)none.Arg<int>(0), std::out_of_range);
}

// The remaining-length hint only sizes the buffer: a missing, exact, short or
// long hint reads the same bytes, each read no larger than the piece size.
TEST(ReadAll, AWrongHintStillReadsEverythingInPieces) {
    struct Hinted : InputStream {
        std::vector<std::uint8_t> bytes;
        std::size_t pos = 0, hint = 0, largest = 0;
        std::size_t Read(std::span<std::uint8_t> b) override {
            // Records the size of the buffer that was offered, not the bytes delivered, since the
            // limit under test concerns how much is asked for at once.
            largest = std::max(largest, b.size());
            std::size_t n = std::min(b.size(), bytes.size() - pos);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, b.begin());
            // Once pos reaches the end, n is 0, which tells the reader that the stream is
            // finished.
            pos += n;
            return n;
        }
        std::size_t RemainingHint() const override { return hint; }
    };
    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // No hint, the exact 5000 bytes, far too few, and 15000, three times too many.
    for (std::size_t hint : {std::size_t{0}, data.size(), std::size_t{10}, data.size() * 3}) {
        Hinted s;
        s.bytes = data;
        s.hint = hint;
        // With pieces of 1024 bytes the data needs at least five reads: four give 4096 bytes and
        // 904 remain.
        EXPECT_EQ(ReadAll(s, 1024), data) << "hint " << hint;
        EXPECT_LE(s.largest, 1024u) << "hint " << hint;
    }
}

// A prepared table copied into a domain's table does what registering each of
// its handlers there would: a handler registered earlier stays; it is filled
// once, and again when a member it names has been declared since.
std::string g_ranBy;
// Global, like g_ranBy, because the fill function is passed as a plain function pointer and so
// cannot capture locals.
int g_fills = 0;
TEST(PreparedTable, CopiesAsRegisteringWouldAndSeesMembersDeclaredLater) {
    // First is declared before the table is filled and Late is not, which sets up the two cases
    // compared below.
    const MemberId first = Members::Declare("TestApi.Prepared::First()", true);
    PreparedTable prepared(+[](RedirectionTable& t) {
        ++g_fills;
        t.Register("TestApi.Prepared::First()", [](CallFrame&) { g_ranBy = "prepared"; });
        t.Register("TestApi.Prepared::Late()", [](CallFrame&) { g_ranBy = "late"; });
    });
    // Clears the name first, so an answer left by an earlier run cannot pass for this one. "none"
    // means that Run found no handler.
    auto ran = [](const RedirectionTable& t, MemberId id) {
        g_ranBy.clear();
        CallFrame f{nullptr, id, nullptr, nullptr, 0, nullptr};
        return t.Run(id, f) ? g_ranBy : "none";
    };
    RedirectionTable earlier, plain;
    // Registered before the copy, so this handler must survive it; plain has no such entry and
    // takes the prepared one.
    earlier.Register("TestApi.Prepared::First()", [](CallFrame&) { g_ranBy = "earlier"; });
    prepared.AddTo(earlier);
    prepared.AddTo(plain);
    // Two copies have been made, but the handlers were collected just once.
    EXPECT_EQ(g_fills, 1);
    EXPECT_EQ(ran(earlier, first), "earlier");
    EXPECT_EQ(ran(plain, first), "prepared");
    // Registering a handler for a member that is not yet declared adds nothing.
    EXPECT_FALSE(plain.IsRegistered("TestApi.Prepared::Late()"));
    const MemberId late = Members::Declare("TestApi.Prepared::Late()", true);
    RedirectionTable after;
    prepared.AddTo(after);
    // Declaring Late made the earlier fill out of date, so this copy had to run the fill function
    // a second time.
    EXPECT_EQ(g_fills, 2);
    EXPECT_EQ(ran(after, late), "late");
    EXPECT_EQ(ran(after, first), "prepared");
}

TEST_P(StaticInvoke, ResultTextMatches) {
    const StaticCall& c = GetParam();
    // The parameter is const and the call needs plain pointers, so the arguments are copied. The
    // pointers collected below refer to this copy, which has to live until the call returns.
    std::vector<Arg> storage = c.args;
    // One byte per argument gives a bool an address of its own in the one-byte form a C# bool has.
    // The vector gets its full size at once, so these addresses do not move.
    std::vector<std::uint8_t> bools(storage.size());
    std::vector<void*> ptrs;
    for (std::size_t i = 0; i < storage.size(); ++i) {
        std::visit([&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Strings become managed objects and go into the array directly; the other kinds are
            // passed by address.
            if constexpr (std::is_same_v<T, std::string>) ptrs.push_back(domain->NewString(v));
            else if constexpr (std::is_same_v<T, bool>) { bools[i] = v; ptrs.push_back(&bools[i]); }
            else ptrs.push_back(&v);
        }, storage[i]);
    }
    ScriptObject r = domain->InvokeStatic("Test.Program", c.method, ptrs);
    // Comparing the text form lets one table cover results of different types, such as 1.5 as a
    // float and False as a bool.
    EXPECT_EQ(r.ToString(), c.expected);
}

// The second Greet argument is UTF-8 beyond ASCII, so it checks the conversion to a managed string
// and back.
INSTANTIATE_TEST_SUITE_P(Calls, StaticInvoke, ::testing::Values(
    StaticCall{"Sum", {2, 3}, "5"},
    StaticCall{"Greet", {std::string("quill")}, "hello quill"},
    StaticCall{"Greet", {std::string("\xe7\x83\xad\xe6\x9b\xb4")}, "hello \xe7\x83\xad\xe6\x9b\xb4"},
    StaticCall{"Flag", {true}, "False"},
    StaticCall{"Half", {3.0f}, "1.5"},
    StaticCall{"Big", {7L}, "7000000"},
    StaticCall{"Version", {}, "v1"}));

TEST_F(DomainTest, TypedResults) {
    int a = 20, b = 22;
    void* args[] = {&a, &b};
    EXPECT_EQ(domain->InvokeStatic("Test.Program", "Sum", args).As<int>(), 42);
    // Asking for the wrong type is a mistake of the native caller, so it is a logic_error and not
    // a ScriptException.
    EXPECT_THROW(domain->InvokeStatic("Test.Program", "Sum", args).As<std::string>(), std::logic_error);
}

TEST_F(DomainTest, MissingTypeOrMethodIsAScriptException) {
    struct Case { const char* type; const char* method; const char* expectedType; };
    // In the last case the method does exist, but it takes two arguments and none are given.
    // Lookup goes by name and argument count, so it counts as missing.
    for (const Case& c : {Case{"Test.Nope", "RunGame", "System.TypeLoadException"},
                          Case{"Test.Program", "Nope", "System.MissingMethodException"},
                          Case{"Test.Program", "Sum", "System.MissingMethodException"}}) {
        try {
            domain->InvokeStatic(c.type, c.method);
            ADD_FAILURE() << c.type << "." << c.method << " did not throw";
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.typeName(), c.expectedType) << c.type << "." << c.method;
        }
    }
}

TEST_F(DomainTest, ScriptExceptionsCarryTypeMessageAndStack) {
    struct Case { const char* method; const char* type; const char* message; const char* frame; };
    for (const Case& c : {Case{"Throw", "System.InvalidOperationException", "boom", "Test.Program.Throw"},
                          Case{"ThrowDeep", "System.ArgumentException", "deep", "Test.Program."}}) {
        try {
            domain->InvokeStatic("Test.Program", c.method);
            ADD_FAILURE() << c.method << " did not throw";
        } catch (const ScriptException& e) {
            // The managed type and message must come through separately, while what() need only
            // contain the message.
            EXPECT_EQ(e.typeName(), c.type);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_NE(e.stackTrace().find(c.frame), std::string::npos) << e.stackTrace();
            // The symbols give file and line.
            EXPECT_NE(e.stackTrace().find("Scripts.cs:"), std::string::npos) << e.stackTrace();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos);
        }
    }
}

TEST_F(DomainTest, StackTraceOfTheRunningScript) {
    std::string trace = domain->InvokeStatic("Test.Program", "Trace").As<std::string>();
    EXPECT_NE(trace.find("Test.Program.Trace"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Scripts.cs:"), std::string::npos) << trace;
}

TEST(DomainLoad, WithoutSymbolsTracesHaveNoFileLines) {
    auto d = LoadScripts(kDir + "InterpScripts.dll", false);
    std::string trace = d->InvokeStatic("Test.Program", "Trace").As<std::string>();
    // The method's name comes from the assembly itself, so it is still in the trace when the file
    // and line are not.
    EXPECT_NE(trace.find("Test.Program.Trace"), std::string::npos);
    EXPECT_EQ(trace.find("Scripts.cs:"), std::string::npos) << trace;
}

// Counts reads and checks that no read asks for the whole image at once.
class CountingStream : public InputStream {
public:
    explicit CountingStream(std::vector<std::uint8_t> b) : inner_(b), size_(b.size()) {}
    std::size_t Read(std::span<std::uint8_t> buf) override {
        ++reads;
        // The buffer offered is what counts here, even where fewer bytes are left to fill it.
        largest = std::max(largest, buf.size());
        return inner_.Read(buf);
    }
    int reads = 0;
    std::size_t largest = 0;
    MemoryInputStream inner_;
    std::size_t size_;
};

TEST(DomainLoad, ImageIsReadInPieces) {
    InitOnce();
    auto d = Domain::Create("pieces");
    CountingStream s(ReadFile(kDir + "InterpScripts.dll"));
    d->LoadAssembly(s);
    EXPECT_GE(s.reads, 2);  // at least one data read and the end-of-stream read
    EXPECT_LE(s.largest, 64u * 1024u);
    std::vector<std::uint8_t> big(300 * 1024, 7);
    CountingStream t(big);
    ReadAll(t);
    // Pieces of 64 KiB need at least five reads for 300 KiB, since four cover just 256 KiB.
    EXPECT_GE(t.reads, 5);
}

TEST(DomainLoad, InvalidImagesRaiseBadImageFormat) {
    InitOnce();
    std::vector<std::uint8_t> real = ReadFile(kDir + "InterpScripts.dll");
    // Two kinds of damage: a file cut off after its first third, and one of full length whose
    // first 256 bytes are altered.
    std::vector<std::uint8_t> truncated(real.begin(), real.begin() + real.size() / 3);
    std::vector<std::uint8_t> flipped = real;
    for (std::size_t i = 0; i < 256 && i < flipped.size(); ++i) flipped[i] ^= 0x5a;
    for (auto* bytes : {&truncated, &flipped}) {
        // Each image gets its own domain, so the result of one failed load cannot influence the
        // next.
        auto d = Domain::Create("bad");
        MemoryInputStream s(*bytes);
        try {
            d->LoadAssembly(s);
            ADD_FAILURE() << "an invalid image loaded";
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.typeName(), "System.BadImageFormatException");
        }
        // A failed load must leave the domain without a script assembly instead of with a
        // half-loaded one.
        EXPECT_FALSE(d->HasScriptAssembly());
    }
    auto d = Domain::Create("empty");
    MemoryInputStream empty({});
    EXPECT_THROW(d->LoadAssembly(empty), ScriptException);
}

TEST(DomainLoad, EachDomainHoldsItsOwnAssemblyAndStatics) {
    auto v1 = LoadScripts(kDir + "InterpScripts.dll");
    // An assembly with the same file name and type names from another folder. Both stay loaded
    // side by side, and each domain must answer with its own version.
    auto v2 = LoadScripts(kDir + "v2/InterpScripts.dll");
    EXPECT_EQ(v1->InvokeStatic("Test.Program", "Version").As<std::string>(), "v1");
    EXPECT_EQ(v2->InvokeStatic("Test.Program", "Version").As<std::string>(), "v2");
    // Static state is per domain.
    ScriptField state = v1->GetType("Test.Program").FindField("state");
    int seven = 7;
    // A static field has no object, hence the null. SetRaw takes the address of the value.
    state.SetRaw(nullptr, &seven);
    int read1 = 0, read2 = 0;
    state.GetRaw(nullptr, &read1);
    v2->GetType("Test.Program").FindField("state").GetRaw(nullptr, &read2);
    EXPECT_EQ(read1, 7);
    EXPECT_EQ(read2, 0);
}

TEST(DomainLoad, ObjectsKeepTheirDomainAlive) {
    ScriptObject kept;
    std::weak_ptr<Domain> weak;
    {
        auto d = LoadScripts(kDir + "InterpScripts.dll");
        // A weak reference watches the domain's lifetime without prolonging it.
        weak = d;
        kept = d->GetType("Test.Derived").New();
        MonoDomain* raw = d->raw();
        // FromRaw leads from Mono's own domain pointer back to the wrapper that owns it.
        EXPECT_EQ(Domain::FromRaw(raw), d.get());
    }
    // The replaced domain lives on for the object and still runs its code.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(kept.ToString(), "Derived(10)");
    // Letting go of the last script object frees the domain straight away on this thread, as the
    // next line checks.
    kept = ScriptObject();
    EXPECT_TRUE(weak.expired());
    // A fresh domain works after the earlier one was unloaded.
    auto again = LoadScripts(kDir + "InterpScripts.dll");
    EXPECT_EQ(again->InvokeStatic("Test.Program", "Version").As<std::string>(), "v1");
}

// ---- reflection ---------------------------------------------------------------

struct MethodCase {
    const char* type;
    const char* method;
    // The number of parameters to match, or -1 to find the method by name whatever its count.
    int params;
    // Chooses FindDeclaredMethod, which looks at the type alone, over FindMethod, which also goes
    // up through the script base types.
    bool declaredOnly;
    const char* foundOn;  // declaring type's full name, or "" when not found
};

void PrintTo(const MethodCase& c, std::ostream* os) {
    *os << c.type << "." << c.method << "/" << c.params << (c.declaredOnly ? "/declared" : "");
}

class MethodLookup : public DomainTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodLookup, FindsAlongTheScriptBaseChain) {
    const MethodCase& c = GetParam();
    ScriptType t = domain->GetType(c.type);
    ScriptMethod m = c.declaredOnly ? t.FindDeclaredMethod(c.method, c.params) : t.FindMethod(c.method, c.params);
    // An empty foundOn means that the lookup must fail, and there is no method left to examine.
    if (!*c.foundOn) {
        EXPECT_FALSE(m) << c.type << "." << c.method;
        return;
    }
    ASSERT_TRUE(m) << c.type << "." << c.method;
    // Comparing the declaring type shows at which level the search stopped. Who, asked for on
    // Test.Leaf, has to come from Test.Derived.
    EXPECT_EQ(ScriptType(domain.get(), mono_method_get_class(m.raw())).fullName(), c.foundOn);
    EXPECT_EQ(m.name(), c.method);
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodLookup, ::testing::Values(
    MethodCase{"Test.Leaf", "Add", 3, false, "Test.Base"},
    MethodCase{"Test.Leaf", "Add", 2, false, "Test.Base"},
    MethodCase{"Test.Leaf", "Add", 4, false, ""},
    MethodCase{"Test.Leaf", "Who", 0, false, "Test.Derived"},
    MethodCase{"Test.Leaf", "Twice", 1, false, "Test.Derived"},   // private in a script base
    MethodCase{"Test.Leaf", "Hidden", 0, false, "Test.Base"},     // protected
    MethodCase{"Test.Base", "ToString", 0, false, ""},            // host base not searched
    MethodCase{"Test.Leaf", "ToString", 0, false, "Test.Derived"},
    MethodCase{"Test.Leaf", "Own", 0, true, "Test.Leaf"},
    MethodCase{"Test.Leaf", "Who", 0, true, ""},                  // inherited, not declared
    MethodCase{"Test.Derived", "Who", -1, true, "Test.Derived"}));

TEST_F(DomainTest, FieldsAndPropertiesOfAnyVisibility) {
    ScriptType leaf = domain->GetType("Test.Leaf");
    for (const char* name : {"secret", "counter", "baseField", "created", "items"})
        EXPECT_TRUE(leaf.FindField(name)) << name;
    EXPECT_FALSE(leaf.FindField("nothing"));
    EXPECT_TRUE(leaf.FindField("created").isStatic());
    ScriptProperty p = leaf.FindProperty("Counter");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p.getter());
    EXPECT_TRUE(p.setter());  // private setter
    ScriptObject o = leaf.New();
    // The constructor sets the counter to 10, so the getter is seen to work before the private
    // setter changes it.
    EXPECT_EQ(p.getter().Invoke(o).As<int>(), 10);
    int v = 99;
    void* args[] = {&v};
    p.setter().Invoke(o, args);
    EXPECT_EQ(o.ToString(), "Derived(99)");
    EXPECT_EQ(leaf.FindField("secret").Get(o.get()).As<std::string>(), "s");
    // A reference is stored by handing over the object itself, unlike SetRaw, which takes the
    // address of a value.
    leaf.FindField("secret").SetObject(o.get(), reinterpret_cast<MonoObject*>(domain->NewString("t")));
    EXPECT_EQ(leaf.FindField("secret").Get(o.get()).As<std::string>(), "t");
}

TEST_F(DomainTest, BaseChainAndDerivesFrom) {
    ScriptType leaf = domain->GetType("Test.Leaf");
    std::vector<std::string> chain;
    for (auto& t : leaf.baseChain()) chain.push_back(t.fullName());
    // The chain starts with the type itself and runs up to System.Object, so it goes further than
    // the method search does.
    EXPECT_EQ(chain, (std::vector<std::string>{"Test.Leaf", "Test.Derived", "Test.Base", "System.Object"}));
    EXPECT_TRUE(leaf.DerivesFrom(domain->GetType("Test.Base")));
    // A type counts as deriving from itself.
    EXPECT_TRUE(leaf.DerivesFrom(leaf));
    EXPECT_FALSE(domain->GetType("Test.Base").DerivesFrom(leaf));
    EXPECT_TRUE(leaf.isScript());
    // Types of the runtime and of the host's TestApi assembly are not script types, even though
    // scripts can use them.
    EXPECT_FALSE(domain->GetType("System.Object").isScript());
    EXPECT_FALSE(domain->GetType("TestApi.Native").isScript());
    // A nested type is named with a slash between the outer and the inner name, as Mono writes it.
    EXPECT_EQ(domain->GetType("Test.Outer/Inner").fullName(), "Test.Outer/Inner");
    auto names = domain->ScriptTypeNames();
    for (const char* n : {"Test.Base", "Test.Derived", "Test.Leaf", "Test.Program", "Test.Outer/Inner"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST_F(DomainTest, ObjectsWithAndWithoutConstructor) {
    ScriptType derived = domain->GetType("Test.Derived");
    ScriptType base = domain->GetType("Test.Base");
    // The constructor counts the objects it creates in static state, so an unchanged count later
    // shows that it did not run.
    int before = base.FindProperty("Created").getter().Invoke(nullptr).As<int>();
    // New(false) allocates the object without running a constructor, so the counter reads 0 where
    // a constructed object has 10.
    ScriptObject raw = derived.New(false);
    EXPECT_EQ(raw.ToString(), "Derived(0)");
    EXPECT_TRUE(derived.FindField("items").Get(raw.get()).IsNull());  // initialisers did not run
    EXPECT_EQ(base.FindProperty("Created").getter().Invoke(nullptr).As<int>(), before);
    // The constructor can run later on the same object.
    derived.FindDeclaredMethod(".ctor", 0).Invoke(raw);
    EXPECT_EQ(raw.ToString(), "Derived(10)");
    int start = 5;
    void* args[] = {&start};
    // The first argument is the number of constructor parameters, which selects the constructor
    // taking a start value.
    EXPECT_EQ(derived.New(1, args).ToString(), "Derived(5)");
    ScriptType noDefault = domain->GetType("Test.NoDefault");
    EXPECT_FALSE(noDefault.HasDefaultConstructor());
    // Asking for construction fails without a parameterless constructor, while bare allocation in
    // the next line needs none.
    EXPECT_THROW(noDefault.New(true), ScriptException);
    EXPECT_FALSE(noDefault.New(false).IsNull());
}

TEST_F(DomainTest, ValueTypesAndInstanceCalls) {
    int x = 2, y = 40;
    void* args[] = {&x, &y};
    ScriptObject p = domain->GetType("Test.Point").New(2, args);
    // The point is held as a boxed object. Mono expects the address of the unboxed value for an
    // instance method of a value type, so Invoke has to make that step.
    EXPECT_EQ(domain->Invoke(p, "Sum").As<int>(), 42);
    ScriptObject d = domain->GetType("Test.Leaf").New();
    int a = 1, b = 2, c = 3;
    void* three[] = {&a, &b, &c};
    EXPECT_EQ(domain->Invoke(d, "Add", three).As<int>(), 6);
    EXPECT_EQ(domain->Invoke(d, "Who").As<std::string>(), "derived");
}

TEST_F(DomainTest, CloneCopiesFieldByField) {
    ScriptObject o = domain->GetType("Test.Derived").New();
    ScriptField counter = o.type().FindField("counter");
    int v = 77;
    // 77 differs from the constructor's 10, so a copy that shows 77 had its fields copied and was
    // not merely constructed anew.
    counter.SetRaw(o.get(), &v);
    ScriptObject copy = o.Clone();
    EXPECT_NE(copy.get(), o.get());
    EXPECT_EQ(copy.ToString(), "Derived(77)");
    int w = 1;
    counter.SetRaw(copy.get(), &w);
    // Writing to the copy's counter must leave the original at 77.
    EXPECT_EQ(o.ToString(), "Derived(77)");
    // Shallow: reference fields are shared.
    ScriptField items = o.type().FindField("items");
    EXPECT_EQ(items.Get(o.get()).get(), items.Get(copy.get()).get());
}

// ---- delegates -------------------------------------------------------------

TEST_F(DomainTest, DelegatesAsHostCallables) {
    ScriptDelegate adder(domain->InvokeStatic("Test.Program", "MakeAdder"));
    EXPECT_EQ(adder.parameterCount(), 1);
    // The template arguments give the result type first and then the parameter types.
    auto add = adder.As<void, int>();
    add(3);
    add(4);
    int seen = 0;
    // The delegate returns nothing, so its effect is read from a static field: 3 and 4 add up to
    // 7.
    domain->GetType("Test.Program").FindField("sumSeen").GetRaw(nullptr, &seen);
    EXPECT_EQ(seen, 7);

    // The ScriptDelegate is a temporary that is gone after this statement, so the callable has to
    // hold on to what it needs by itself.
    auto pred = ScriptDelegate(domain->InvokeStatic("Test.Program", "MakePredicate")).As<bool, std::string>();
    EXPECT_TRUE(pred("quill"));
    EXPECT_FALSE(pred("mono"));
    auto mul = ScriptDelegate(domain->InvokeStatic("Test.Program", "MakeMul")).As<int, int, int>();
    EXPECT_EQ(mul(6, 7), 42);
    auto name = ScriptDelegate(domain->InvokeStatic("Test.Program", "MakeName")).As<std::string>();
    EXPECT_EQ(name(), "script");
    auto thrower = ScriptDelegate(domain->InvokeStatic("Test.Program", "MakeThrower")).As<void>();
    try {
        thrower();
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        // A managed exception thrown inside a delegate reaches the native caller as a
        // ScriptException with its type and message kept.
        EXPECT_EQ(e.typeName(), "System.FormatException");
        EXPECT_EQ(e.message(), "bad");
    }
}

TEST_F(DomainTest, DelegatesRunOnOtherThreads) {
    auto mul = ScriptDelegate(domain->InvokeStatic("Test.Program", "MakeMul")).As<int, int, int>();
    std::atomic<int> result{0};
    // The thread does nothing to prepare for script calls, so the callable has to make it known to
    // Mono. The join comes before the result is read.
    std::thread t([&] { result = mul(5, 9); });
    t.join();
    EXPECT_EQ(result.load(), 45);
}

// A host thread that outlives its calls into script code, as the thread
// pool's and the connections' threads do. It ends when told, or on its own
// 10 s after its last job, so a test that waits for it stays bounded.
class Worker {
public:
    Worker() : thread_([this] { Loop(); }) {}
    ~Worker() {
        {
            // The lock covers just the change of the flag. Holding it through the join would
            // block, because Loop needs the mutex in order to finish.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Runs `job` on the worker and waits for it.
    void Run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        wake_.notify_all();
        // An empty queue is not enough, because a job leaves the queue before it runs; busy_
        // covers that time. The wait releases the mutex so that Loop can take the job.
        wake_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        // The wait returns false when 10 s pass with neither a job nor a stop, and the thread then
        // ends. A stop also ends the loop without taking another job.
        while (wake_.wait_for(lock, std::chrono::seconds(10), [&] { return stop_ || !jobs_.empty(); }) && !stop_) {
            // The job is destroyed at the end of this pass with the mutex still held, so whatever
            // it captured is gone before Run can return.
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set before the mutex is released; otherwise Run could find the queue empty and
            // return while the job is still running.
            busy_ = true;
            lock.unlock();
            // Runs without the mutex, so ended() can be called meanwhile. An exception leaving the
            // job would end the process, so a job catches what it expects.
            job();
            lock.lock();
            busy_ = false;
            // Both sides wait on the same condition variable, so finishing a job has to wake a
            // caller in Run just as a new job wakes Loop.
            wake_.notify_all();
        }
        ended_ = true;
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false, stop_ = false, ended_ = false;
    // Declared last so that the mutex, the queue and the flags exist before the thread starts
    // using them.
    std::thread thread_;
};

TEST(ScriptThreads, WorkerThreadsAreAttachedOnlyForTheirCalls) {
    Worker worker;
    // Outlives the block below, in which the domain and its delegates live, so it can tell whether
    // they kept the domain loaded.
    std::weak_ptr<Domain> weak;
    {
        auto d = LoadScripts(kDir + "InterpScripts.dll");
        weak = d;
        auto mul = ScriptDelegate(d->InvokeStatic("Test.Program", "MakeMul")).As<int, int, int>();
        auto name = ScriptDelegate(d->InvokeStatic("Test.Program", "MakeName")).As<std::string>();
        auto thrower = ScriptDelegate(d->InvokeStatic("Test.Program", "MakeThrower")).As<void>();
        int product = 0;
        std::string text, thrown;
        std::vector<bool> attached;
        worker.Run([&] {
            attached.push_back(ScopedMonoThread::IsAttached());
            product = mul(5, 9);
            attached.push_back(ScopedMonoThread::IsAttached());
            text = name();  // the result is read before the thread lets go
            try {
                thrower();
            } catch (const ScriptException& e) {
                thrown = e.typeName();
            }
            attached.push_back(ScopedMonoThread::IsAttached());
            {
                // Guards nest: an inner call leaves the outer attachment alone.
                ScopedMonoThread outer(*d);
                EXPECT_TRUE(outer.attachedHere());
                EXPECT_EQ(mul(2, 3), 6);
                // The call to mul has returned by now, yet the thread must still be attached
                // through the outer guard.
                attached.push_back(ScopedMonoThread::IsAttached());
            }
            attached.push_back(ScopedMonoThread::IsAttached());
        });
        EXPECT_EQ(product, 45);
        EXPECT_EQ(text, "script");
        EXPECT_EQ(thrown, "System.FormatException");
        // In order: before the first call, after it, after the call that threw, inside the outer
        // guard, and after that guard.
        EXPECT_EQ(attached, (std::vector<bool>{false, false, false, true, false}));
        // The main thread was attached by the runtime itself and stays so.
        ScopedMonoThread main(*d);
        // The guard found the thread already attached, so it did not attach it and will not detach
        // it either.
        EXPECT_FALSE(main.attachedHere());
        EXPECT_EQ(mul(4, 4), 16);
        EXPECT_TRUE(ScopedMonoThread::IsAttached());
    }
    // The domain is unloaded at once while the worker lives on: Mono would
    // wait for the worker to end had it stayed attached to the domain.
    EXPECT_TRUE(weak.expired());
    // Had unloading waited for the worker, the worker would have reached its 10 s limit and ended
    // by now.
    EXPECT_FALSE(worker.ended());
}

TEST(ScriptThreads, ADomainLetGoOfOnAWorkerIsUnloadedOnTheMainThread) {
    // Kept as a key for FromRaw, which tells whether the domain still has its wrapper.
    MonoDomain* raw = nullptr;
    std::function<int(int, int)> mul;
    {
        auto d = LoadScripts(kDir + "InterpScripts.dll");
        raw = d->raw();
        // The callable is now what keeps the domain alive, since d goes away with the block.
        mul = ScriptDelegate(d->InvokeStatic("Test.Program", "MakeMul")).As<int, int, int>();
    }
    Worker worker;
    worker.Run([&] {
        EXPECT_EQ(mul(3, 4), 12);
        mul = nullptr;  // the domain's last reference, on a thread Mono no longer knows
    });
    // Dropping the last reference on the worker does not unload the domain there; its release
    // waits in the queue.
    EXPECT_NE(Domain::FromRaw(raw), nullptr);
    // Called on the main thread, where the waiting domain is then unloaded.
    ReleaseQueue::ReleaseAll();
    EXPECT_EQ(Domain::FromRaw(raw), nullptr);
}

TEST(ScriptThreads, AWorkerAttachedAgainCallsIntoItsNewDomain) {
    // Two domains, each with its own handler of the same internal call.
    auto a = LoadScripts(kDir + "InterpScripts.dll");
    auto b = LoadScripts(kDir + "InterpScripts.dll");
    // The factors 2 and 3 show whose handler ran: 21 becomes 42 through the first domain and 63
    // through the second.
    a->redirections().Register("TestApi.Native::Twice(int)", [](CallFrame& f) { f.Return(f.Arg<int>(0) * 2); });
    b->redirections().Register("TestApi.Native::Twice(int)", [](CallFrame& f) { f.Return(f.Arg<int>(0) * 3); });
    auto viaA = ScriptDelegate(a->InvokeStatic("Test.Program", "MakeCallTwice")).As<int, int>();
    auto viaB = ScriptDelegate(b->InvokeStatic("Test.Program", "MakeCallTwice")).As<int, int>();
    Worker worker;
    std::vector<int> results;
    worker.Run([&] {
        results.push_back(viaA(21));
        results.push_back(viaB(21));
        // Going back to the first domain checks that the thread does not stay with the second; 1
        // must give 2 and not 3.
        results.push_back(viaA(1));
    });
    EXPECT_EQ(results, (std::vector<int>{42, 63, 2}));
}

// ---- redirections ------------------------------------------------------------

TEST_F(DomainTest, UnboundMembersRaiseNotSupported) {
    int v = 4;
    void* args[] = {&v};
    try {
        // CallTwice reaches the native function, but this domain has no handler for the member.
        // The script gets an exception that names the missing key.
        domain->InvokeStatic("Test.Program", "CallTwice", args);
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.typeName(), "System.NotSupportedException");
        EXPECT_NE(e.message().find("TestApi.Native::Twice(int)"), std::string::npos);
    }
}

TEST_F(DomainTest, FirstRegistrationWins) {
    auto& table = domain->redirections();
    EXPECT_TRUE(table.Register("TestApi.Native::Twice(int)", [](CallFrame& f) { f.Return(f.Arg<int>(0) * 2); }));
    // The spaces are removed before the keys are compared, so this is the same member and the
    // second handler is refused.
    EXPECT_FALSE(table.Register("TestApi.Native::Twice( int )", [](CallFrame& f) { f.Return(-1); }));
    // Well formed, but no such member has been declared. The next key cannot be parsed at all, and
    // both are refused without an exception.
    EXPECT_FALSE(table.Register("TestApi.Native::Missing(int)", [](CallFrame&) {}));
    EXPECT_FALSE(table.Register("not a key", [](CallFrame&) {}));
    int v = 21;
    void* args[] = {&v};
    // The result is 42 and not -1, so the first handler is still the one in place.
    EXPECT_EQ(domain->InvokeStatic("Test.Program", "CallTwice", args).As<int>(), 42);
    EXPECT_TRUE(table.Register("TestApi.Native::Echo(string)", [](CallFrame& f) {
        std::string s = ToUtf8(f.Arg<MonoString*>(0));
        f.Return(f.domain->NewString(s + "!"));
    }));
    void* sargs[] = {domain->NewString("hi")};
    // The exclamation mark shows that the string went through the handler and was not simply
    // returned.
    EXPECT_EQ(domain->InvokeStatic("Test.Program", "CallEcho", sargs).As<std::string>(), "hi!");
    // Another domain has its own table.
    auto other = LoadScripts(kDir + "InterpScripts.dll");
    // The members are declared for the whole process, but the handlers belong to a single domain.
    EXPECT_FALSE(other->redirections().IsRegistered("TestApi.Native::Twice(int)"));
    EXPECT_THROW(other->InvokeStatic("Test.Program", "CallTwice", args), ScriptException);
}

TEST_F(DomainTest, HostFailuresInHandlersReachTheScriptAsExceptions) {
    struct Case { std::function<void()> fail; const char* expected; };
    // A plain runtime error arrives as System.Exception, an invalid_argument as
    // System.ArgumentException, and a ScriptException keeps the managed type it names.
    std::vector<Case> cases = {
        {[] { throw std::runtime_error("disk gone"); }, "System.Exception: disk gone"},
        {[] { throw std::invalid_argument("bad key"); }, "System.ArgumentException: bad key"},
        {[] { throw ScriptException("System.InvalidCastException", "cast", "", ""); },
         "System.InvalidCastException: cast"},
    };
    std::function<void()> current;
    // Registered once and captured by reference, because a second registration for the same member
    // would be refused. Each case just replaces the function that current holds.
    domain->redirections().Register("TestApi.Native::Fail()", [&](CallFrame&) { current(); });
    for (const auto& c : cases) {
        current = c.fail;
        // The script catches the exception and returns it as text, so the call itself succeeds.
        EXPECT_EQ(domain->InvokeStatic("Test.Program", "CallFail").As<std::string>(), c.expected);
    }
}

TEST(MemberKeys, ParseAndCanonicalise) {
    MemberInfo m;
    ASSERT_TRUE(ParseMemberKey("Virel.Vector3::op_Addition( Virel.Vector3 , Virel.Vector3 )", m));
    EXPECT_EQ(m.owner, "Virel.Vector3");
    EXPECT_EQ(m.name, "op_Addition");
    EXPECT_EQ(m.params, (std::vector<std::string>{"Virel.Vector3", "Virel.Vector3"}));
    // The canonical key drops the spaces, so differently spaced spellings of one member compare as
    // equal.
    EXPECT_EQ(m.key, "Virel.Vector3::op_Addition(Virel.Vector3,Virel.Vector3)");
    // The comma inside the angle brackets belongs to the type name, so this makes two parameters
    // and not three.
    ASSERT_TRUE(ParseMemberKey("A.B::F(System.Collections.Generic.Dictionary<string,int>,int)", m));
    EXPECT_EQ(m.params.size(), 2u);
    ASSERT_TRUE(ParseMemberKey("A.B::.ctor()", m));
    EXPECT_EQ(m.name, ".ctor");
    // m still held the two parameters of the previous key, so a parse has to clear old results.
    EXPECT_TRUE(m.params.empty());
    // Refused for lack of the :: between owner and name; the next key lacks its closing
    // parenthesis.
    EXPECT_FALSE(ParseMemberKey("A.B.F()", m));
    EXPECT_FALSE(ParseMemberKey("A.B::F(", m));
}

}  // namespace
