// quillan-bindgen run on small declaration lists: what it writes, and how it
// reports a bad list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string kTool = QUILLAN_BINARY_DIR "/bin/quillan-bindgen";

struct GenResult {
    int exit = -1;
    std::string cs, glue, bindings, errors;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

GenResult Generate(const std::string& list) {
    fs::path dir = fs::temp_directory_path() / ("quillan-bindgen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "list") << list;
    std::string cmd = kTool + " " + (dir / "list").string() + " --cs " + (dir / "out.cs").string() + " --glue " +
                      (dir / "glue.cpp").string() + " --bindings " + (dir / "bind.cpp").string() + " 2> " +
                      (dir / "err").string();
    int status = std::system(cmd.c_str());
    GenResult r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cs = Slurp(dir / "out.cs");
    r.glue = Slurp(dir / "glue.cpp");
    r.bindings = Slurp(dir / "bind.cpp");
    r.errors = Slurp(dir / "err");
    fs::remove_all(dir);
    return r;
}

TEST(Bindgen, WritesTheThreeOutputsFromOneList) {
    GenResult r = Generate(R"(include "engine/Time.h"
class Virel.Time static
member Virel.Time static float get_time() = virel::Time::time()
struct Virel.Vector3 = virel::Vector3
member Virel.Vector3 static Virel.Vector3 op_Addition(Virel.Vector3 a, Virel.Vector3 b) = $0 + $1
member Virel.Vector3 instance float get_magnitude() = Magnitude($self)
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    struct Case { const std::string* text; const char* part; };
    for (const Case& c : {
             // A plain member is the internal call itself; value types go by ref/out.
             Case{&r.cs, "public static extern float time { [MethodImpl(MethodImplOptions.InternalCall)] get; }"},
             Case{&r.cs, "public static global::Virel.Vector3 operator +(global::Virel.Vector3 a, global::Virel.Vector3 b)"},
             Case{&r.cs, "__ic1(ref a, ref b, out __r)"},
             Case{&r.cs, "public float magnitude { get { return __ic2(ref this); } }"},
             Case{&r.glue, "Members::Declare(\"Virel.Time::get_time()\", true)"},
             Case{&r.glue, "mono_add_internal_call(\"Virel.Time::get_time\""},
             Case{&r.glue, "Members::Declare(\"Virel.Vector3::op_Addition(Virel.Vector3,Virel.Vector3)\", true)"},
             Case{&r.glue, "f.selfValue = self;"},
             Case{&r.bindings, "#include \"engine/Time.h\""},
             Case{&r.bindings, "f.Return<float>(virel::Time::time());"},
             Case{&r.bindings, "NamedInitializers::Add(\"Quillan.Generated.HostBindings\""},
         })
        EXPECT_NE(c.text->find(c.part), std::string::npos) << c.part;
}

TEST(Bindgen, DeclaredDelegatesReachTheHostAsScriptDelegates) {
    GenResult r = Generate(R"(delegate A.Handler
class A.Bus static
member A.Bus static void On(string name, A.Handler handler) = Bus::On($0, $1)
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    EXPECT_NE(r.cs.find("public static extern void On(string name, global::A.Handler handler);"), std::string::npos)
        << r.cs;
    EXPECT_NE(r.bindings.find("Bus::On(Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)), "
                              "Quillan::Interp::ScriptDelegate(f.domain->Wrap(f.Arg<MonoObject*>(1))))"),
              std::string::npos)
        << r.bindings;
    // The delegate type itself is written by hand, not generated.
    EXPECT_EQ(r.cs.find("class Handler"), std::string::npos) << r.cs;
}

TEST(Bindgen, HandleConstructorsNullableTextAndObjectArrays) {
    GenResult r = Generate(R"(handle A.Record = a::Record
member A.Record instance void .ctor() = std::make_shared<a::Record>()
member A.Record instance string? Label() = $self->Label()
class A.Finder static
member A.Finder static object[] All(string name) = a::All($0)
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    struct Case { const std::string* text; const char* part; };
    for (const Case& c : {
             // Script code constructs the handle; the host object goes behind the new wrapper.
             Case{&r.cs, "public Record() { __ic0(this); }"},
             Case{&r.bindings, "Quillan::Managed::AttachHandle(f.self, std::make_shared<a::Record>());"},
             // An empty optional is a null string.
             Case{&r.cs, "public extern string Label();"},
             Case{&r.bindings, "f.Return<MonoString*>(__v ? f.domain->NewString(*__v) : nullptr);"},
             Case{&r.cs, "public static extern object[] All(string name);"},
             Case{&r.bindings, "Quillan::Managed::NewObjects(*f.domain, a::All("},
         })
        EXPECT_NE(c.text->find(c.part), std::string::npos) << c.part << "\n" << *c.text;
}

TEST(Bindgen, EnumParametersTravelAsTheirValue) {
    GenResult r = Generate(R"(enum A.Mode = a::Mode
class A.Bus static
member A.Bus static void Send(string name, A.Mode mode) = Bus::Send($0, $1)
member A.Bus static A.Mode get_mode() = Bus::mode()
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    struct Case { const std::string* text; const char* part; };
    for (const Case& c : {
             Case{&r.cs, "public static extern void Send(string name, global::A.Mode mode);"},
             Case{&r.glue, "void ic0(MonoString* a0, std::int32_t a1)"},
             Case{&r.glue, "Members::Declare(\"A.Bus::Send(string,A.Mode)\", true)"},
             Case{&r.bindings, "Bus::Send(Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)), static_cast<a::Mode>(f.Arg<std::int32_t>(1)))"},
             Case{&r.bindings, "f.Return<std::int32_t>(static_cast<std::int32_t>(Bus::mode()));"},
         })
        EXPECT_NE(c.text->find(c.part), std::string::npos) << c.part << "\n" << *c.text;
    // The enum itself is written by hand in the managed API.
    EXPECT_EQ(r.cs.find("Mode {"), std::string::npos) << r.cs;
}

TEST(Bindgen, BadListsNameTheLine) {
    struct Case { const char* list; const char* message; };
    for (const Case& c : {
             Case{"member Virel.Nope static int F() = 1\n", "line 1: member of an undeclared type Virel.Nope"},
             Case{"class A.B\nmember A.B sometimes int F() = 1\n", "line 2: expected static or instance"},
             Case{"class A.B\n\nmember A.B static int F()\n", "line 3: member without '= <C++>'"},
             Case{"frobnicate\n", "line 1: unknown entry 'frobnicate'"},
             Case{"delegate\n", "line 1: delegate without a name"},
             Case{"enum A.Mode\n", "line 1: enum without '= <C++ enum>'"},
             Case{"enum A.Mode = a::Mode\nmember A.Mode static int F() = 1\n", "line 2: members of an enum are written by hand"},
             Case{"class A.B\nmember A.B static int F(int) = 1\n", "line 2: parameter without a name"},
         }) {
        GenResult r = Generate(c.list);
        EXPECT_EQ(r.exit, 1) << c.list;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

TEST(Bindgen, HelpAndUsage) {
    EXPECT_EQ(std::system((kTool + " --help > /dev/null").c_str()), 0);
    EXPECT_NE(std::system((kTool + " 2> /dev/null").c_str()), 0);
    EXPECT_NE(std::system((kTool + " /no/such/list 2> /dev/null").c_str()), 0);
}

}  // namespace
