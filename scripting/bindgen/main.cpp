// quillan-bindgen: writes the host bindings from one declaration list.
//
//   quillan-bindgen LIST --cs OUT.cs --glue OUT_GLUE.cpp --bindings OUT_BINDINGS.cpp
//   quillan-bindgen LIST --out DIR
//
// Outputs (one file each, or with --out one file of each per section of the
// list: DIR/Generated.NAME.cs, DIR/InternalCalls.NAME.cpp and
// DIR/HostBindings.NAME.cpp, with DIR/InternalCalls.cpp and DIR/HostBindings.cpp
// joining the sections in list order):
//   --cs        the C# declarations: every covered member as a public member
//               whose body calls a private internal call;
//   --glue      the C++ internal calls: each packs its arguments into a call
//               frame and dispatches through the current domain's redirection
//               table (Quillan::Managed::RegisterInternalCalls());
//   --bindings  the generated host bindings: one redirection per member that
//               calls the host member directly, registered under the name
//               "Quillan.Generated.HostBindings".
//
// Code taken from an entry is marked with #line, so the C++ and C# compilers
// report a fault in it at the entry's line of the list.
//
// List syntax (one entry per line, '#' starts a comment):
//   section engine_objects engine   (the entries up to the next section; compiled
//           with the named layer's library, quillan_engine here)
//   include "engine/Time.h"
//   class   Virel.SceneObject [: Virel.Object] [static|sealed|abstract] = virel::SceneObject
//   struct  Virel.Vector3 = virel::Vector3
//   handle  pravel.AssetRequest = pravel::AssetRequest   (a shared host object
//           that is not an engine object; the wrapper holds a shared_ptr)
//   member  Virel.Time static float get_time() = virel::Time::time()
//   member  Virel.Vector3 instance void .ctor(float x, float y, float z) = $self = {$0, $1, $2}
//   delegate Quillan.Net.MessageEventHandler   (a delegate type written by hand in
//           the managed API; arguments of it reach the host as a ScriptDelegate)
//   member  Quillan.Core.ClassData instance void .ctor() = std::make_shared<ClassData>()
//           (a handle's constructor: the C++ is the new host object)
// Results "string?" (C++ std::optional<std::string>, empty: null) and
// "object[]" (C++ a sequence of ScriptObject) are accepted besides the types above.
//   enum    Virel.SendMessageOptions = virel::SendMessageOptions   (an enum written
//           by hand in the managed API, 32-bit underlying values; it reaches the
//           host as the C++ enum)
// In the C++ part $0.. are the arguments, $self the target, $domain the domain.
// A void member's C++ is a statement, any other member's an expression.
// get_X / set_X become a property X; op_* become C# operators.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/cli/CommandLine.h"
#include "scripting/bindgen/BindingsWriter.h"
#include "scripting/bindgen/CsWriter.h"
#include "scripting/bindgen/GlueWriter.h"
#include "scripting/bindgen/Parser.h"

namespace {

constexpr const char* kProgram = "quillan-bindgen";

constexpr const char* kUsage =
    "usage: quillan-bindgen LIST [--cs OUT.cs] [--glue OUT.cpp] [--bindings OUT.cpp]\n"
    "       quillan-bindgen LIST --out DIR\n"
    "Writes the C# declarations, the internal calls and the generated host bindings\n"
    "of the members in LIST (see the comment at the top of scripting/bindgen/main.cpp),\n"
    "into one file each, or with --out into DIR, one file of each per section of LIST.\n"
    "  --out DIR     one file per section (and the two files joining them)\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "exit codes: 0 written, 1 failed (one line names the list's line), 2 usage error\n";

// Rewrites only on change, so dependants do not rebuild needlessly.
bool Write(const std::string& path, const std::string& text) {
    if (path.empty()) return true;
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), {});
    if (in.is_open() && old == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::cerr << kProgram << ": cannot write " << path << "\n";
    return static_cast<bool>(out);
}

int WriteSections(const Quillan::Bindgen::Model& model, const std::filesystem::path& dir) {
    using namespace Quillan::Bindgen;
    if (model.sections.size() < 2) return Quillan::Cli::Failure(kProgram, "--out needs a list with sections");
    const Section& before = model.sections[0];
    bool stray = !before.includes.empty();
    for (const auto& [cs, t] : model.types) stray |= t.section == 0;
    for (const Member& m : model.members) stray |= m.section == 0;
    if (stray) return Quillan::Cli::Failure(kProgram, "entries before the first section of " + model.listPath);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = true;
    for (size_t s = 1; s < model.sections.size(); ++s) {
        const std::string& name = model.sections[s].name;
        std::string cs = (dir / ("Generated." + name + ".cs")).string();
        std::string glue = (dir / ("InternalCalls." + name + ".cpp")).string();
        std::string bindings = (dir / ("HostBindings." + name + ".cpp")).string();
        ok &= Write(cs, WriteCs(model, s, cs));
        ok &= Write(glue, WriteGlueSection(model, s, glue));
        ok &= Write(bindings, WriteBindingsSection(model, s, bindings));
    }
    ok &= Write((dir / "InternalCalls.cpp").string(), WriteGlueIndex(model));
    ok &= Write((dir / "HostBindings.cpp").string(), WriteBindingsIndex(model));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string list, cs, glue, bindings, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Quillan::Cli::UsageError(kProgram, a + " needs a value"));
            return argv[++i];
        };
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, kUsage)) return *code;
        if (a == "--cs") cs = next();
        else if (a == "--glue") glue = next();
        else if (a == "--bindings") bindings = next();
        else if (a == "--out") out = next();
        else if (Quillan::Cli::IsOption(a)) return Quillan::Cli::UsageError(kProgram, "unknown option " + a);
        else if (list.empty()) list = a;
        else return Quillan::Cli::UsageError(kProgram, "unexpected argument " + a);
    }
    if (list.empty()) return Quillan::Cli::UsageError(kProgram, "no declaration list given");
    if (!out.empty() && !(cs.empty() && glue.empty() && bindings.empty()))
        return Quillan::Cli::UsageError(kProgram, "--out writes every output; give it alone");
    std::ifstream in(list);
    if (!in) return Quillan::Cli::Failure(kProgram, "cannot read " + list);
    Quillan::Bindgen::Model model;
    try {
        model = Quillan::Bindgen::ParseList(in, list);
    } catch (const Quillan::Bindgen::ListError& e) {
        std::cerr << kProgram << ": line " << e.line << ": " << e.what() << "\n";
        return 1;
    }
    if (!out.empty()) return WriteSections(model, out);
    bool ok = Write(cs, Quillan::Bindgen::WriteCs(model, std::nullopt, cs));
    ok &= Write(glue, Quillan::Bindgen::WriteGlue(model, glue));
    ok &= Write(bindings, Quillan::Bindgen::WriteBindings(model, bindings));
    return ok ? 0 : 1;
}
