// quillan-bindgen: writes the host bindings from one declaration list.
//
//   quillan-bindgen LIST --cs OUT.cs --glue OUT_GLUE.cpp --bindings OUT_BINDINGS.cpp
//
// Outputs:
//   --cs        the C# declarations: every covered member as a public member
//               whose body calls a private internal call;
//   --glue      the C++ internal calls: each packs its arguments into a call
//               frame and dispatches through the current domain's redirection
//               table (Quillan::Managed::RegisterInternalCalls());
//   --bindings  the generated host bindings: one redirection per member that
//               calls the host member directly, registered under the name
//               "Quillan.Generated.HostBindings".
//
// List syntax (one entry per line, '#' starts a comment):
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

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"

namespace {

struct TypeDecl {
    std::string cs, base, modifiers, cpp;
    bool isStruct = false;
    bool isHandle = false;  // a shared host object that is not an engine object
    bool isEnum = false;    // written by hand in the managed API; passed as its 32-bit value
    bool isClass() const { return !isStruct && !isEnum; }
};

struct Param {
    std::string type, name;
    bool nullable = false;  // written "Type? name": null reaches the host as null
};

struct Member {
    std::string owner, ret, name, body;
    bool isStatic = true;
    std::vector<Param> params;
    int line = 0;
    std::string key() const {
        std::string k = owner + "::" + name + "(";
        for (size_t i = 0; i < params.size(); ++i) k += (i ? "," : "") + params[i].type;
        return k + ")";
    }
};

std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

[[noreturn]] void Fail(int line, const std::string& what) {
    std::cerr << "quillan-bindgen: line " << line << ": " << what << "\n";
    std::exit(1);
}

std::string Ns(const std::string& full) {
    auto d = full.rfind('.');
    return d == std::string::npos ? "" : full.substr(0, d);
}
std::string Short(const std::string& full) {
    auto d = full.rfind('.');
    return d == std::string::npos ? full : full.substr(d + 1);
}

struct Gen {
    std::vector<std::string> includes;
    std::map<std::string, TypeDecl> types;
    std::vector<std::string> typeOrder;
    std::vector<Member> members;

    bool IsStruct(const std::string& t) const {
        auto it = types.find(t);
        return it != types.end() && it->second.isStruct;
    }
    bool IsHostClass(const std::string& t) const {
        auto it = types.find(t);
        return it != types.end() && it->second.isClass() && !it->second.isHandle && !it->second.cpp.empty();
    }
    bool IsEnum(const std::string& t) const {
        auto it = types.find(t);
        return it != types.end() && it->second.isEnum;
    }
    bool IsHandle(const std::string& t) const {
        auto it = types.find(t);
        return it != types.end() && it->second.isHandle;
    }
    std::set<std::string> delegates;  // declared with `delegate`
    bool IsDelegate(const std::string& t) const {
        return delegates.count(t) || t == "System.Action" || t.rfind("Virel.EventCallback", 0) == 0 || t.rfind("System.Action<", 0) == 0 ||
               t.rfind("System.Func<", 0) == 0;
    }

    // The C# spelling of a list type.
    std::string CsType(const std::string& t) const {
        static const std::set<std::string> builtin = {"void", "bool", "int", "long", "float", "double",
                                                      "string", "object", "byte[]", "uint", "short",
                                                      "ushort", "byte", "sbyte", "ulong", "char", "object[]"};
        if (builtin.count(t)) return t;
        if (t == "string?") return "string";
        return "global::" + t;
    }
    // The C type of an internal call parameter or result.
    std::string CType(const std::string& t) const {
        if (t == "void") return "void";
        if (t == "bool") return "MonoBoolean";
        if (t == "int") return "std::int32_t";
        if (t == "uint") return "std::uint32_t";
        if (t == "long") return "std::int64_t";
        if (t == "ulong") return "std::uint64_t";
        if (t == "short") return "std::int16_t";
        if (t == "ushort" || t == "char") return "std::uint16_t";
        if (t == "byte") return "std::uint8_t";
        if (t == "sbyte") return "std::int8_t";
        if (t == "float") return "float";
        if (t == "double") return "double";
        if (t == "string" || t == "string?") return "MonoString*";
        if (IsStruct(t)) return types.at(t).cpp + "*";
        if (IsEnum(t)) return "std::int32_t";
        return "MonoObject*";
    }
    // Frame storage type of a value (what Arg<T> reads).
    std::string StorageType(const std::string& t) const {
        if (IsStruct(t)) return types.at(t).cpp;
        return CType(t);
    }
    std::string ArgIn(const Param& p, int i) const {
        if (p.nullable && IsHostClass(p.type))
            return "std::dynamic_pointer_cast<" + types.at(p.type).cpp + ">(Quillan::Interp::HostObjects::Get(f.Arg<MonoObject*>(" +
                   std::to_string(i) + ")))";
        return ArgIn(p.type, i);
    }
    std::string ArgIn(const std::string& t, int i) const {
        std::string a = "f.Arg<" + StorageType(t) + ">(" + std::to_string(i) + ")";
        if (t == "bool") return "(" + a + " != 0)";
        if (t == "string") return "Quillan::Interp::ToUtf8(" + a + ")";
        if (t == "byte[]") return "Quillan::Managed::ToBytes(reinterpret_cast<MonoArray*>(" + a + "))";
        if (IsHostClass(t)) return "Quillan::Interp::HostObject<" + types.at(t).cpp + ">(" + a + ")";
        if (IsHandle(t)) return "Quillan::Managed::HandleOf<" + types.at(t).cpp + ">(" + a + ")";
        if (IsEnum(t)) return "static_cast<" + types.at(t).cpp + ">(" + a + ")";
        if (IsDelegate(t)) return "Quillan::Interp::ScriptDelegate(f.domain->Wrap(" + a + "))";
        return a;
    }
    std::string Ret(const std::string& t, const std::string& expr) const {
        if (t == "bool") return "f.Return<MonoBoolean>((" + expr + ") ? 1 : 0);";
        if (t == "string") return "f.Return<MonoString*>(f.domain->NewString(" + expr + "));";
        if (t == "string?")
            return "{ auto __v = (" + expr + "); f.Return<MonoString*>(__v ? f.domain->NewString(*__v) : nullptr); }";
        if (t == "object[]")
            return "f.Return<MonoObject*>(reinterpret_cast<MonoObject*>(Quillan::Managed::NewObjects(*f.domain, " +
                   expr + ")));";
        if (t == "byte[]")
            return "f.Return<MonoObject*>(reinterpret_cast<MonoObject*>(Quillan::Managed::NewBytes(*f.domain, " +
                   expr + ")));";
        if (IsHostClass(t)) return "f.Return<MonoObject*>(Quillan::Interp::WrapHost(*f.domain, " + expr + "));";
        if (IsHandle(t))
            return "f.Return<MonoObject*>(Quillan::Managed::NewHandle(*f.domain, \"" + t + "\", " + expr + "));";
        if (IsEnum(t)) return "f.Return<std::int32_t>(static_cast<std::int32_t>(" + expr + "));";
        return "f.Return<" + StorageType(t) + ">(" + expr + ");";
    }

    void Parse(std::istream& in) {
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            auto hash = line.find('#');
            if (hash != std::string::npos && line.find('"') == std::string::npos) line = line.substr(0, hash);
            line = Trim(line);
            if (line.empty()) continue;
            std::istringstream ss(line);
            std::string kind;
            ss >> kind;
            if (kind == "include") {
                includes.push_back(Trim(line.substr(7)));
            } else if (kind == "delegate") {
                std::string name;
                ss >> name;
                if (name.empty()) Fail(n, "delegate without a name");
                delegates.insert(name);
            } else if (kind == "class" || kind == "struct" || kind == "handle" || kind == "enum") {
                TypeDecl t;
                t.isStruct = kind == "struct";
                t.isHandle = kind == "handle";
                t.isEnum = kind == "enum";
                std::string head = line.substr(kind.size()), cpp;
                auto eq = head.find('=');
                if (eq != std::string::npos) {
                    t.cpp = Trim(head.substr(eq + 1));
                    head = head.substr(0, eq);
                }
                std::istringstream hs(head);
                hs >> t.cs;
                std::string w;
                while (hs >> w) {
                    if (w == ":") hs >> t.base;
                    else t.modifiers += (t.modifiers.empty() ? "" : " ") + w;
                }
                if (t.cs.empty()) Fail(n, "type without a name");
                if (t.isEnum && t.cpp.empty()) Fail(n, "enum without '= <C++ enum>'");
                if (!types.count(t.cs)) typeOrder.push_back(t.cs);
                types[t.cs] = t;
            } else if (kind == "member") {
                Member m;
                m.line = n;
                std::string rest = Trim(line.substr(6));
                auto eq = rest.find(") =");
                if (eq == std::string::npos) Fail(n, "member without '= <C++>'");
                m.body = Trim(rest.substr(eq + 3));
                std::string sig = rest.substr(0, eq + 1);
                std::istringstream ms(sig);
                std::string storage;
                ms >> m.owner >> storage >> m.ret;
                if (storage != "static" && storage != "instance") Fail(n, "expected static or instance");
                m.isStatic = storage == "static";
                std::string tail;
                std::getline(ms, tail);
                tail = Trim(tail);
                auto open = tail.find('(');
                if (open == std::string::npos) Fail(n, "member without a parameter list");
                m.name = Trim(tail.substr(0, open));
                std::string plist = tail.substr(open + 1, tail.size() - open - 2);
                // Split on commas outside <>.
                int depth = 0;
                std::string cur;
                auto flush = [&] {
                    cur = Trim(cur);
                    if (cur.empty()) return;
                    auto sp = cur.rfind(' ');
                    if (sp == std::string::npos) Fail(n, "parameter without a name: " + cur);
                    Param p{Trim(cur.substr(0, sp)), Trim(cur.substr(sp + 1))};
                    if (!p.type.empty() && p.type.back() == '?') {
                        p.type.pop_back();
                        p.nullable = true;
                    }
                    m.params.push_back(p);
                    cur.clear();
                };
                for (char c : plist) {
                    if (c == '<') ++depth;
                    if (c == '>') --depth;
                    if (c == ',' && depth == 0) flush();
                    else cur += c;
                }
                flush();
                if (!types.count(m.owner)) Fail(n, "member of an undeclared type " + m.owner);
                if (types.at(m.owner).isEnum) Fail(n, "members of an enum are written by hand: " + m.owner);
                members.push_back(m);
            } else {
                Fail(n, "unknown entry '" + kind + "'");
            }
        }
    }

    static bool IsAccessor(const Member& m) {
        return (m.name.rfind("get_", 0) == 0 && m.params.empty()) ||
               (m.name.rfind("set_", 0) == 0 && m.params.size() == 1 && m.ret == "void");
    }
    // A member whose public C# declaration can be the internal call itself
    // (one managed call less): a class member without value-type arguments or
    // result, not a constructor or operator, and not overloaded. A property
    // is direct only when all its accessors are.
    bool Eligible(size_t i) const {
        const Member& m = members[i];
        if (IsStruct(m.owner) || IsStruct(m.ret) || m.name == ".ctor" || m.name.rfind("op_", 0) == 0) return false;
        for (const auto& p : m.params)
            if (IsStruct(p.type)) return false;
        for (size_t j = 0; j < members.size(); ++j)
            if (j != i && members[j].owner == m.owner && members[j].name == m.name) return false;
        return true;
    }
    bool Direct(size_t i) const {
        if (!Eligible(i)) return false;
        const Member& m = members[i];
        if (!IsAccessor(m)) return true;
        std::string other = (m.name[0] == 'g' ? "set_" : "get_") + m.name.substr(4);
        for (size_t j = 0; j < members.size(); ++j)
            if (members[j].owner == m.owner && members[j].name == other && !Eligible(j)) return false;
        return true;
    }
    std::string IcName(size_t i) const { return Direct(i) ? members[i].name : "__ic" + std::to_string(i); }

    static std::string Operator(const std::string& name) {
        static const std::map<std::string, std::string> ops = {
            {"op_Addition", "+"},   {"op_Subtraction", "-"}, {"op_Multiply", "*"},
            {"op_Division", "/"},   {"op_UnaryNegation", "-"}, {"op_Equality", "=="},
            {"op_Inequality", "!="}};
        auto it = ops.find(name);
        return it == ops.end() ? "" : it->second;
    }

    // ---- C# -----------------------------------------------------------------
    std::string IcArgsCs(const Member& m, size_t index, bool& needsOut) const {
        (void)index;
        std::string a;
        bool structSelf = !m.isStatic && IsStruct(m.owner);
        if (!m.isStatic) a += structSelf ? "ref this" : "this";
        for (auto& p : m.params) a += (a.empty() ? "" : ", ") + std::string(IsStruct(p.type) ? "ref " : "") + p.name;
        needsOut = IsStruct(m.ret);
        if (needsOut) a += std::string(a.empty() ? "" : ", ") + "out __r";
        return a;
    }
    std::string IcDeclCs(const Member& m, size_t index) const {
        std::string d = "    [MethodImpl(MethodImplOptions.InternalCall)] static extern ";
        d += IsStruct(m.ret) ? "void" : CsType(m.ret);
        d += " __ic" + std::to_string(index) + "(";
        std::string ps;
        if (!m.isStatic) ps += std::string(IsStruct(m.owner) ? "ref " : "") + CsType(m.owner) + " self";
        for (auto& p : m.params)
            ps += (ps.empty() ? "" : ", ") + std::string(IsStruct(p.type) ? "ref " : "") + CsType(p.type) + " " + p.name;
        if (IsStruct(m.ret)) ps += std::string(ps.empty() ? "" : ", ") + "out " + CsType(m.ret) + " __r";
        return d + ps + ");\n";
    }
    std::string CallBody(const Member& m, size_t index) const {
        bool needsOut = false;
        std::string args = IcArgsCs(m, index, needsOut);
        std::string call = "__ic" + std::to_string(index) + "(" + args + ")";
        if (needsOut) return CsType(m.ret) + " __r; " + call + "; return __r;";
        if (m.ret == "void") return call + ";";
        return "return " + call + ";";
    }
    std::string ParamsCs(const Member& m) const {
        std::string ps;
        for (auto& p : m.params) ps += (ps.empty() ? "" : ", ") + CsType(p.type) + " " + p.name;
        return ps;
    }

    std::string WriteCs() const {
        std::ostringstream o;
        o << "// Generated by quillan-bindgen from the host binding list. Do not edit.\n"
             "using System.Runtime.CompilerServices;\n\n";
        for (const auto& tn : typeOrder) {
            const TypeDecl& t = types.at(tn);
            if (t.isEnum) continue;  // written by hand
            std::string ns = Ns(t.cs);
            if (!ns.empty()) o << "namespace " << ns << " {\n";
            o << "public " << (t.modifiers.empty() ? "" : t.modifiers + " ") << "partial "
              << (t.isStruct ? "struct " : "class ") << Short(t.cs);
            if (!t.base.empty()) o << " : " << CsType(t.base);
            o << " {\n";
            if (t.isHandle) {
                // The host object is shared with the wrapper, released by its finaliser.
                o << "    internal System.IntPtr m_handle;\n"
                     "    ~" << Short(t.cs) << "() { System.IntPtr h = m_handle; m_handle = System.IntPtr.Zero; "
                     "if (h != System.IntPtr.Zero) __free(h); }\n"
                     "    [MethodImpl(MethodImplOptions.InternalCall)] static extern void __free(System.IntPtr handle);\n";
            }
            // Properties first: group accessors by name.
            std::map<std::string, std::pair<int, int>> props;  // name -> (get index, set index)
            std::vector<std::string> propOrder;
            for (size_t i = 0; i < members.size(); ++i) {
                const Member& m = members[i];
                if (m.owner != tn) continue;
                bool get = m.name.rfind("get_", 0) == 0 && m.params.empty();
                bool set = m.name.rfind("set_", 0) == 0 && m.params.size() == 1 && m.ret == "void";
                if (get || set) {
                    std::string pn = m.name.substr(4);
                    if (!props.count(pn)) { props[pn] = {-1, -1}; propOrder.push_back(pn); }
                    (get ? props[pn].first : props[pn].second) = static_cast<int>(i);
                }
            }
            for (const auto& pn : propOrder) {
                auto [g, s] = props[pn];
                const Member& any = members[g >= 0 ? g : s];
                std::string type = g >= 0 ? members[g].ret : members[s].params[0].type;
                if (Direct(g >= 0 ? g : s)) {
                    o << "    public " << (any.isStatic ? "static " : "") << "extern " << CsType(type) << " " << pn << " {";
                    if (g >= 0) o << " [MethodImpl(MethodImplOptions.InternalCall)] get;";
                    if (s >= 0) o << " [MethodImpl(MethodImplOptions.InternalCall)] set;";
                    o << " }\n";
                    continue;
                }
                o << "    public " << (any.isStatic ? "static " : "") << CsType(type) << " " << pn << " {";
                if (g >= 0) o << " get { " << CallBody(members[g], g) << " }";
                if (s >= 0) {
                    Member setter = members[s];
                    setter.params[0].name = "value";
                    o << " set { " << CallBody(setter, s) << " }";
                }
                o << " }\n";
            }
            for (size_t i = 0; i < members.size(); ++i) {
                const Member& m = members[i];
                if (m.owner != tn) continue;
                bool isProp = (m.name.rfind("get_", 0) == 0 && m.params.empty()) ||
                              (m.name.rfind("set_", 0) == 0 && m.params.size() == 1 && m.ret == "void");
                if (Direct(i)) {
                    if (!isProp)
                        o << "    [MethodImpl(MethodImplOptions.InternalCall)] public " << (m.isStatic ? "static " : "")
                          << "extern " << CsType(m.ret) << " " << m.name << "(" << ParamsCs(m) << ");\n";
                    continue;
                }
                if (!isProp) {
                    std::string op = Operator(m.name);
                    if (m.name == ".ctor") {
                        o << "    public " << Short(tn) << "(" << ParamsCs(m) << ") {"
                          << (t.isStruct ? " this = default(" + CsType(tn) + ");" : "") << " " << CallBody(m, i)
                          << " }\n";
                    } else if (!op.empty()) {
                        o << "    public static " << CsType(m.ret) << " operator " << op << "(" << ParamsCs(m)
                          << ") { " << CallBody(m, i) << " }\n";
                    } else if (m.name == "op_Implicit") {
                        o << "    public static implicit operator " << CsType(m.ret) << "(" << ParamsCs(m) << ") { "
                          << CallBody(m, i) << " }\n";
                    } else {
                        o << "    public " << (m.isStatic ? "static " : "") << CsType(m.ret) << " " << m.name << "("
                          << ParamsCs(m) << ") { " << CallBody(m, i) << " }\n";
                    }
                }
                o << IcDeclCs(m, i);
            }
            o << "}\n";
            if (!ns.empty()) o << "}\n";
            o << "\n";
        }
        return o.str();
    }

    // ---- C++ internal calls -------------------------------------------------------
    std::string WriteGlue() const {
        std::ostringstream o;
        o << "// Generated by quillan-bindgen from the host binding list. Do not edit.\n"
             "#include <cstdint>\n#include <mono/metadata/loader.h>\n#include <mono/metadata/object.h>\n"
             "#include \"engine/Math.h\"\n#include \"scripting/runtime/Redirection.h\"\n\n"
             "namespace Quillan::Managed {\nvoid FreeHandle(void* handle);\n}\n\n";
        // The glue passes value types by pointer only: their declarations suffice.
        for (const auto& [cs, t] : types) {
            if (!t.isStruct) continue;
            auto sep = t.cpp.rfind("::");
            if (sep == std::string::npos) continue;
            o << "namespace " << t.cpp.substr(0, sep) << " {\nstruct " << t.cpp.substr(sep + 2) << ";\n}\n";
        }
        o << "\nnamespace {\nusing Quillan::Interp::CallFrame;\nusing Quillan::Interp::Dispatch;\nusing Quillan::Managed::FreeHandle;\n"
             "Quillan::Interp::MemberId g_ids["
          << std::max<size_t>(members.size(), 1) << "];\n\n";
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            bool outRet = IsStruct(m.ret);
            std::string ret = outRet ? "void" : CType(m.ret);
            std::string ps;
            if (!m.isStatic) ps = CType(m.owner) + " self";
            for (size_t p = 0; p < m.params.size(); ++p)
                ps += (ps.empty() ? "" : ", ") + CType(m.params[p].type) + " a" + std::to_string(p);
            if (outRet) ps += std::string(ps.empty() ? "" : ", ") + CType(m.ret) + " out";
            o << "// " << m.key() << "\n" << ret << " ic" << i << "(" << ps << ") {\n";
            std::string args;
            for (size_t p = 0; p < m.params.size(); ++p) {
                // Value types arrive by reference: the frame points at the caller's value.
                args += (args.empty() ? "" : ", ") +
                        (IsStruct(m.params[p].type) ? "static_cast<void*>(a" + std::to_string(p) + ")"
                                                     : "static_cast<void*>(&a" + std::to_string(p) + ")");
            }
            o << "    void* args[] = {" << (args.empty() ? "nullptr" : args) << "};\n";
            std::string result = "nullptr";
            if (outRet) result = "out";
            else if (m.ret != "void") {
                o << "    " << ret << " r{};\n";
                result = "&r";
            }
            bool structSelf = !m.isStatic && IsStruct(m.owner);
            o << "    CallFrame f(nullptr, g_ids[" << i << "], "
              << (m.isStatic || structSelf ? "nullptr" : "self") << ", args, " << m.params.size() << ", " << result
              << ");\n";
            if (structSelf) o << "    f.selfValue = self;\n";
            o << "    Dispatch(f);\n";
            if (!outRet && m.ret != "void") o << "    return r;\n";
            o << "}\n\n";
        }
        o << "}  // namespace\n\nnamespace Quillan::Managed {\n"
             "// Declares every bound member and registers its internal call (once per process).\n"
             "void RegisterInternalCalls() {\n    static bool done = false;\n    if (done) return;\n    done = true;\n";
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            std::string owner = m.owner;
            o << "    g_ids[" << i << "] = Quillan::Interp::Members::Declare(\"" << m.key() << "\", "
              << (m.isStatic ? "true" : "false") << ");\n";
            o << "    mono_add_internal_call(\"" << owner << "::" << IcName(i) << "\", reinterpret_cast<void*>(ic" << i
              << "));\n";
        }
        for (const auto& tn : typeOrder)
            if (types.at(tn).isHandle)
                o << "    mono_add_internal_call(\"" << tn << "::__free\", reinterpret_cast<void*>(FreeHandle));\n";
        o << "}\n}  // namespace Quillan::Managed\n";
        return o.str();
    }

    // ---- C++ generated host bindings ----------------------------------------------
    static std::string Replace(std::string s, const std::string& from, const std::string& to) {
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
        return s;
    }
    std::string WriteBindings() const {
        std::ostringstream o;
        o << "// Generated by quillan-bindgen from the host binding list. Do not edit.\n"
             "#include <cstdint>\n#include \"scripting/runtime/Domain.h\"\n#include \"scripting/runtime/HostObjects.h\"\n"
             "#include \"scripting/runtime/NamedInitializers.h\"\n#include \"scripting/runtime/ScriptDelegate.h\"\n"
             "#include \"scripting/glue/Marshal.h\"\n";
        for (auto& inc : includes) o << "#include " << inc << "\n";
        o << "\nnamespace {\nusing Quillan::Interp::CallFrame;\n\n"
             "void Initialize(Quillan::Interp::Domain& domain) {\n"
             "    auto& table = domain.redirections();\n";
        for (const Member& m : members) {
            std::string body = m.body;
            // Arguments, highest index first so $1 does not eat $10.
            for (int p = static_cast<int>(m.params.size()) - 1; p >= 0; --p)
                body = Replace(body, "$" + std::to_string(p), ArgIn(m.params[p], p));
            if (!m.isStatic && m.name == ".ctor" && IsHandle(m.owner)) {
                // The new host object goes behind the wrapper being constructed.
                body = Replace(body, "$domain", "(*f.domain)");
                o << "    table.Register(\"" << m.key() << "\", [](CallFrame& f) { Quillan::Managed::AttachHandle(f.self, "
                  << body << "); });\n";
                continue;
            }
            if (!m.isStatic) {
                std::string self = IsStruct(m.owner)
                    ? "(*static_cast<" + types.at(m.owner).cpp + "*>(f.selfValue))"
                    : IsHandle(m.owner) ? "Quillan::Managed::HandleSelf<" + types.at(m.owner).cpp + ">(f.self)"
                                        : "Quillan::Interp::HostObject<" + types.at(m.owner).cpp + ">(f.self)";
                body = Replace(body, "$self", self);
            }
            body = Replace(body, "$domain", "(*f.domain)");
            o << "    table.Register(\"" << m.key() << "\", [](CallFrame& f) { ";
            if (m.ret == "void") o << body << "; ";
            else o << Ret(m.ret, body) << " ";
            o << "});\n";
        }
        o << "}\n\nconst bool g_announced =\n"
             "    Quillan::Interp::NamedInitializers::Add(\"Quillan.Generated.HostBindings\", &Initialize);\n"
             "}  // namespace\n\n"
             "// Referenced by the program so that the linker keeps this file.\n"
             "namespace Quillan::Managed { bool GeneratedHostBindingsLinked() { return g_announced; } }\n";
        return o.str();
    }
};

void Write(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    // Rewrite only on change, so dependants do not rebuild needlessly.
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), {});
    if (old == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::cerr << "quillan-bindgen: cannot write " << path << "\n";
        std::exit(1);
    }
}

}  // namespace

constexpr const char* kUsage =
    "usage: quillan-bindgen LIST [--cs OUT.cs] [--glue OUT.cpp] [--bindings OUT.cpp]\n"
    "Writes the C# declarations, the internal calls and the generated host bindings\n"
    "of the members in LIST (see the comment at the top of scripting/bindgen/main.cpp).\n"
    "  --version     print the program's version\n"
    "  -h, --help    show this text\n"
    "exit codes: 0 written, 1 failed (one line names the list's line), 2 usage error\n";

int main(int argc, char** argv) {
    constexpr const char* kProgram = "quillan-bindgen";
    std::string list, cs, glue, bindings;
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
        else if (Quillan::Cli::IsOption(a)) return Quillan::Cli::UsageError(kProgram, "unknown option " + a);
        else if (list.empty()) list = a;
        else return Quillan::Cli::UsageError(kProgram, "unexpected argument " + a);
    }
    if (list.empty()) return Quillan::Cli::UsageError(kProgram, "no declaration list given");
    std::ifstream in(list);
    if (!in) return Quillan::Cli::Failure(kProgram, "cannot read " + list);
    Gen g;
    g.Parse(in);
    Write(cs, g.WriteCs());
    Write(glue, g.WriteGlue());
    Write(bindings, g.WriteBindings());
    return 0;
}
