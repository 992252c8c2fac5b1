// quillan-bindgen run on small declaration lists: what it writes, and how it
// reports a bad list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs the binding generator as a separate process and checks its exit code, messages and
// generated text. Generate covers the mode with one named file per kind of output,
// GenerateSections the --out mode with files per section; both read the results into memory before
// deleting their directory, so the tests work on strings alone. Generated code is matched as exact
// substrings, so a change of spacing or numbering in the generator shows up here. The compiler
// test manages its own directory, because the outputs must still exist when RunShell hands them to
// the compilers.
const std::string kTool = QUILLAN_BINARY_DIR "/bin/quillan-bindgen";

struct GenResult {
    // Stays -1 for a process that did not exit by itself, for example one ended by a signal, so it
    // cannot be mistaken for an exit code.
    int exit = -1;
    std::string cs, glue, bindings, errors;
};

// A file that cannot be opened gives an empty string, the same as an empty file. Callers can
// therefore read outputs that a failed run never wrote, and the exit code has to tell the two
// apart.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The directory carries the process id, so test processes running side by side do not share it.
// Calls within one process reuse the name, which works because each call removes the directory
// before it returns.
GenResult Generate(const std::string& list) {
    fs::path dir = fs::temp_directory_path() / ("quillan-bindgen-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // list before the tool opens it.
    std::ofstream(dir / "list") << list;
    std::string cmd = kTool + " " + (dir / "list").string() + " --cs " + (dir / "out.cs").string() + " --glue " +
                      (dir / "glue.cpp").string() + " --bindings " + (dir / "bind.cpp").string() + " 2> " +
                      (dir / "err").string();
    int status = std::system(cmd.c_str());
    GenResult r;
    // std::system returns a wait status, not the exit code: a tool that exits with 1 gives 256 on
    // Linux, and WEXITSTATUS turns that back into 1.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cs = Slurp(dir / "out.cs");
    r.glue = Slurp(dir / "glue.cpp");
    r.bindings = Slurp(dir / "bind.cpp");
    r.errors = Slurp(dir / "err");
    // Must come after the reads above, and it also keeps outputs of this run from being taken for
    // those of the next.
    fs::remove_all(dir);
    return r;
}

// quillan-bindgen LIST --out DIR: every file it wrote, by name.
struct SectionsResult {
    int exit = -1;
    std::map<std::string, std::string> files;
    std::string errors;
};

// Works like Generate, but collects whatever files the tool wrote, keyed by file name, so a test
// can also check that there are no extra ones.
SectionsResult GenerateSections(const std::string& list) {
    fs::path dir = fs::temp_directory_path() / ("quillan-bindgen-out-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "list") << list;
    std::string cmd = kTool + " " + (dir / "list").string() + " --out " + (dir / "gen").string() + " 2> " +
                      (dir / "err").string();
    int status = std::system(cmd.c_str());
    SectionsResult r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The tool, not this function, creates "gen". After a rejected list it may be absent, and
    // directory_iterator would throw on it; the map then stays empty.
    if (fs::exists(dir / "gen"))
        for (const auto& e : fs::directory_iterator(dir / "gen")) r.files[e.path().filename().string()] = Slurp(e.path());
    r.errors = Slurp(dir / "err");
    fs::remove_all(dir);
    return r;
}

// Runs a shell command; its output (stdout and stderr) and whether it succeeded.
std::pair<bool, std::string> RunShell(const std::string& cmd, const fs::path& out) {
    // The order of the redirections matters: stdout goes to the file first, then stderr follows
    // it. The other way round, stderr would keep the old stdout and the compiler messages would be
    // lost to the log.
    int status = std::system((cmd + " > " + out.string() + " 2>&1").c_str());
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, Slurp(out)};
}

TEST(Bindgen, WritesTheThreeOutputsFromOneList) {
    // Members are numbered from 0 down the list: get_time is 0, op_Addition 1 and get_magnitude 2,
    // which is where __ic1 and __ic2 in the expected C# come from.
    GenResult r = Generate(R"(include "engine/Time.h"
class Virel.Time static
member Virel.Time static float get_time() = virel::Time::time()
struct Virel.Vector3 = virel::Vector3
member Virel.Vector3 static Virel.Vector3 op_Addition(Virel.Vector3 a, Virel.Vector3 b) = $0 + $1
member Virel.Vector3 instance float get_magnitude() = Magnitude($self)
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    // Points at the output to search, so one table can mix the three texts without copying them;
    // the pointers are valid as long as r lives.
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
    // The delegate entry only makes the name known as a parameter type; no code for the type
    // itself is expected.
    GenResult r = Generate(R"(delegate A.Handler
class A.Bus static
member A.Bus static void On(string name, A.Handler handler) = Bus::On($0, $1)
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    EXPECT_NE(r.cs.find("public static extern void On(string name, global::A.Handler handler);"), std::string::npos)
        << r.cs;
    // Each $n in the list's C++ is replaced by the converted argument n: the string becomes UTF-8,
    // and the delegate object is wrapped in the domain before it becomes a ScriptDelegate.
    EXPECT_NE(r.bindings.find("Bus::On(Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)), "
                              "Quillan::Interp::ScriptDelegate(f.domain->Wrap(f.Arg<MonoObject*>(1))))"),
              std::string::npos)
        << r.bindings;
    // The delegate type itself is written by hand, not generated.
    EXPECT_EQ(r.cs.find("class Handler"), std::string::npos) << r.cs;
}

TEST(Bindgen, HandleConstructorsNullableTextAndObjectArrays) {
    // The question mark in "string?" leaves no trace in the C# signature; it changes only the host
    // side, which has to test the optional before making a string. The .ctor entry is member 0,
    // hence __ic0 in the constructor.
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
    // The enum keeps its name in the C# signature and in the declared member name, but crosses the
    // internal call as a 32-bit integer. The binding casts in both directions: to a::Mode for the
    // argument of Send, back to the integer for the result of get_mode.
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

// Every faulty list must end with exit code 1 and a message that names the line of the offending
// entry.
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
             Case{"section\n", "line 1: section needs a name and a layer"},
             Case{"section a-b engine\n", "line 1: section name and layer are letters, digits and '_'"},
             Case{"section a engine\nsection a ui\n", "line 2: section a named twice"},
         }) {
        GenResult r = Generate(c.list);
        // EXPECT rather than ASSERT, so one wrong message does not hide the results of the
        // remaining cases; the list is printed to tell them apart.
        EXPECT_EQ(r.exit, 1) << c.list;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
}

// With --out, each section has its own three files: its entries, its own
// includes, and the two joining files call the sections in list order.
TEST(Bindgen, WritesOneFilePerSection) {
    // Section net adds a member to Virel.Time without declaring the class again, so the generator
    // has to reopen the type there by itself.
    SectionsResult r = GenerateSections(R"(section time engine
include "engine/Time.h"
class Virel.Time static
member Virel.Time static float get_time() = virel::Time::time()
section net net
include "net/Bus.h"
member Virel.Time static void Send(string text) = net::Send($0)
handle A.Socket = a::Socket
)");
    // The lookups below use operator[], which would silently add an empty entry for a missing
    // file. The names and the total are therefore checked first.
    ASSERT_EQ(r.exit, 0) << r.errors;
    for (const char* name : {"Generated.time.cs", "InternalCalls.time.cpp", "HostBindings.time.cpp", "Generated.net.cs",
                             "InternalCalls.net.cpp", "HostBindings.net.cpp", "InternalCalls.cpp", "HostBindings.cpp"})
        ASSERT_TRUE(r.files.count(name)) << name;
    // Three files for each of the two sections plus the two joining files.
    EXPECT_EQ(r.files.size(), 8u);
    // References into a std::map stay valid when entries are added, so the further operator[]
    // lookups below cannot disturb these.
    const std::string &timeCs = r.files["Generated.time.cs"], &netCs = r.files["Generated.net.cs"];
    const std::string &timeCpp = r.files["HostBindings.time.cpp"], &netCpp = r.files["HostBindings.net.cpp"];
    // Rows with present set to false check that one section's entries and includes do not leak
    // into the files of another.
    struct Case { const std::string* text; const char* part; bool present; };
    // The list has two members, get_time with id 0 and Send with id 1, so the shared g_ids has two
    // slots and section net starts at 1, not 0. The handle's __free is registered without taking
    // an id.
    for (const Case& c : {
             // A type's members go to their own section; the partial type is declared in each.
             Case{&timeCs, "public static extern float time {", true},
             Case{&timeCs, "Send(", false},
             Case{&netCs, "public static partial class Time {", true},
             Case{&netCs, "public static extern void Send(string text);", true},
             Case{&netCs, "internal System.IntPtr m_handle;", true},
             Case{&timeCpp, "#include \"engine/Time.h\"", true},
             Case{&timeCpp, "net/Bus.h", false},
             Case{&netCpp, "engine/Time.h", false},
             Case{&netCpp, "net::Send(Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)))", true},
             Case{&netCpp, "void InitializeBindings_net(Quillan::Interp::Domain& domain)", true},
             // Member ids keep their place in the whole list.
             Case{&r.files["InternalCalls.net.cpp"], "g_ids[1] = Quillan::Interp::Members::Declare(\"Virel.Time::Send(string)\"", true},
             Case{&r.files["InternalCalls.net.cpp"], "mono_add_internal_call(\"A.Socket::__free\"", true},
             Case{&r.files["InternalCalls.time.cpp"], "__free", false},
             Case{&r.files["InternalCalls.cpp"], "Quillan::Interp::MemberId g_ids[2];", true},
             Case{&r.files["HostBindings.cpp"], "NamedInitializers::Add(\"Quillan.Generated.HostBindings\"", true},
         })
        EXPECT_EQ(c.text->find(c.part) != std::string::npos, c.present) << c.part << "\n" << *c.text;
    const std::string& index = r.files["HostBindings.cpp"];
    // The position of each call in the text stands for the order in which the sections run.
    EXPECT_LT(index.find("InitializeBindings_time(domain)"), index.find("InitializeBindings_net(domain)")) << index;
    const std::string& calls = r.files["InternalCalls.cpp"];
    EXPECT_LT(calls.find("RegisterInternalCalls_time();"), calls.find("RegisterInternalCalls_net();")) << calls;

    // Split output needs sections, and nothing before the first.
    EXPECT_EQ(GenerateSections("class A.B\nmember A.B static int F() = 1\n").exit, 1);
    SectionsResult stray = GenerateSections("include \"a.h\"\nsection one engine\n");
    EXPECT_EQ(stray.exit, 1);
    EXPECT_NE(stray.errors.find("entries before the first section"), std::string::npos) << stray.errors;
}

// The comment right above an entry is its XML documentation, in whichever
// section the type is declared again; the host makes the wrappers, so a class
// without a constructor entry gets none script code can call (open classes
// stay derivable).
TEST(Bindgen, CommentsBecomeDocumentationAndWrappersHaveNoPublicConstructor) {
    // Virel.Object is declared in both sections but documented once. Its summary is expected in
    // section two and not in section one, so the text appears a single time across the generated
    // files.
    SectionsResult r = GenerateSections(R"(section one engine
# Objects of the scene & more.
class Virel.Object = virel::Object
# The name <as shown>.
member Virel.Object instance string get_name() = $self->name()
class Virel.Sealed : Virel.Object sealed = virel::Sealed
handle Virel.Shared = virel::Shared
handle Virel.Made = virel::Made
member Virel.Made instance void .ctor() = std::make_shared<virel::Made>()
section two engine
class Virel.Object = virel::Object
member Virel.Object instance long GetInstanceID() = $self->GetInstanceID()
)");
    ASSERT_EQ(r.exit, 0) << r.errors;
    const std::string &one = r.files["Generated.one.cs"], &two = r.files["Generated.two.cs"];
    struct Case { const std::string* text; const char* part; bool present; };
    // The constructor's access depends on the entry: protected for the open class Object, internal
    // for the sealed class and for a handle without .ctor, public for Made, which has one. The
    // empty "Made() {}" must be absent, as a second constructor without parameters would not
    // compile beside the public one.
    for (const Case& c : {
             // Comment text goes into XML, so angle brackets and ampersands have to come out as
             // entities.
             Case{&one, "/// <summary>The name &lt;as shown&gt;.</summary>", true},
             Case{&two, "/// <summary>Objects of the scene &amp; more.</summary>", true},
             Case{&one, "/// <summary>Objects of the scene", false},
             Case{&two, "    protected Object() {}", true},
             Case{&one, "    internal Sealed() {}", true},
             Case{&one, "    internal Shared() {}", true},
             Case{&one, "Made() {}", false},
             Case{&one, "    public Made() {", true},
         })
        EXPECT_EQ(c.text->find(c.part) != std::string::npos, c.present) << c.part << "\n" << *c.text;
}

// A fault in an entry is reported by the compilers at the entry's line of the
// list: a C# type unknown to the managed API (line 3), a C++ name the host
// does not have (line 4); the generated lines around them stay the file's own.
TEST(Bindgen, CompilersReportFaultsAtTheListLine) {
    const std::string list = R"(class A.Clock static
member A.Clock static float get_time() = 1.0f
member A.Clock static A.Nope Find() = nullptr
member A.Clock static int Ticks() = a::Clockk::ticks()
)";
    fs::path dir = fs::temp_directory_path() / ("quillan-bindgen-line-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The compilers are expected to name this path, so the same string goes to the tool and into
    // the searches of their output.
    const fs::path listPath = dir / "bindings.list";
    std::ofstream(listPath) << list;
    auto [generated, genOut] = RunShell(kTool + " " + listPath.string() + " --cs " + (dir / "out.cs").string() +
                                       " --bindings " + (dir / "bind.cpp").string(),
                                   dir / "gen.log");
    // The generator has to accept both faults: it knows neither the managed API nor the host's
    // names, and only the compilers can find them.
    ASSERT_TRUE(generated) << genOut;

    auto [csOk, csOut] = RunShell(std::string(QUILLAN_MCS) + " -nologo -target:library -out:" + (dir / "out.dll").string() +
                                 " " + (dir / "out.cs").string(),
                             dir / "mcs.log");
    EXPECT_FALSE(csOk);
    // The C# compiler writes a position as file(line,column), so "(3," fixes the line and leaves
    // the column open.
    EXPECT_NE(csOut.find(listPath.string() + "(3,"), std::string::npos) << csOut;
    // A message that names the generated file would mean either a fault in the generator's own
    // lines or an entry not mapped back to the list.
    EXPECT_EQ(csOut.find("out.cs("), std::string::npos) << csOut;

    // With -fsyntax-only the C++ compiler checks names and types without writing an object file,
    // which is enough to find the unknown name.
    auto [cppOk, cppOut] = RunShell(std::string(QUILLAN_CXX) + " -std=c++20 -fsyntax-only -I" QUILLAN_SOURCE_DIR " " +
                                   QUILLAN_MONO_INCLUDES + " " + (dir / "bind.cpp").string(),
                               dir / "cxx.log");
    EXPECT_FALSE(cppOk);
    // The C++ compiler separates file, line and column with colons, hence ":4:" for the fourth
    // line of the list.
    EXPECT_NE(cppOut.find(listPath.string() + ":4:"), std::string::npos) << cppOut;
    EXPECT_EQ(cppOut.find("bind.cpp:"), std::string::npos) << cppOut;
    fs::remove_all(dir);
}

TEST(Bindgen, HelpAndUsage) {
    EXPECT_EQ(std::system((kTool + " --help > /dev/null").c_str()), 0);
    EXPECT_NE(std::system((kTool + " 2> /dev/null").c_str()), 0);
    EXPECT_NE(std::system((kTool + " /no/such/list 2> /dev/null").c_str()), 0);
    // Compares the raw wait status: exit code 2 sits in the second byte, so 2 << 8 is 512.
    // Combining --out with --cs is thus reported as wrong usage, with a code different from the 1
    // given for a bad list.
    EXPECT_EQ(std::system((kTool + " list --out dir --cs a.cs 2> /dev/null").c_str()), 2 << 8);
}

}  // namespace
