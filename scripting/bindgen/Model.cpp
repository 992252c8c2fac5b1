/*
 * Answers the writers' questions about a parsed list: what kind of type a managed name stands for,
 * which C type carries it through an internal call, and whether a member may be exposed as the
 * internal call itself. The type tests look the name up among the declared types and give false
 * for an undeclared one, so CType ends in MonoObject* for it. Direct rests on Eligible and, for
 * accessors, on the partner accessor too. The string helpers at the end also serve the parser.
 */
#include "scripting/bindgen/Model.h"

namespace Quillan::Bindgen {

std::string Member::key() const {
    std::string k = owner + "::" + name + "(";
    for (size_t i = 0; i < params.size(); ++i) k += (i ? "," : "") + params[i].type;
    return k + ")";
}

// The parameter count decides as well as the prefix: get_Item(int) has one parameter, so it stays
// an ordinary method.
bool Member::isAccessor() const {
    return (name.rfind("get_", 0) == 0 && params.empty()) ||
           (name.rfind("set_", 0) == 0 && params.size() == 1 && ret == "void");
}

bool Model::IsStruct(const std::string& t) const {
    auto it = types.find(t);
    return it != types.end() && it->second.isStruct;
}
bool Model::IsHostClass(const std::string& t) const {
    auto it = types.find(t);
    return it != types.end() && it->second.isClass() && !it->second.isHandle && !it->second.cpp.empty();
}
bool Model::IsEnum(const std::string& t) const {
    auto it = types.find(t);
    return it != types.end() && it->second.isEnum;
}
bool Model::IsHandle(const std::string& t) const {
    auto it = types.find(t);
    return it != types.end() && it->second.isHandle;
}
bool Model::IsDelegate(const std::string& t) const {
    return delegates.count(t) || t == "System.Action" || t.rfind("Virel.EventCallback", 0) == 0 ||
           t.rfind("System.Action<", 0) == 0 || t.rfind("System.Func<", 0) == 0;
}

std::string Model::CType(const std::string& t) const {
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
    // Structs cross by pointer, while StorageType keeps the value itself in the frame.
    if (IsStruct(t)) return Cpp(t) + "*";
    if (IsEnum(t)) return "std::int32_t";
    return "MonoObject*";
}

std::string Model::StorageType(const std::string& t) const {
    if (IsStruct(t)) return Cpp(t);
    return CType(t);
}

bool Model::Eligible(size_t i) const {
    const Member& m = members[i];
    if (IsStruct(m.owner) || IsStruct(m.ret) || m.name == ".ctor" || m.name.rfind("op_", 0) == 0) return false;
    for (const auto& p : m.params)
        if (IsStruct(p.type)) return false;
    // Overloads are matched on owner and name alone, so both members of a pair become ineligible.
    for (size_t j = 0; j < members.size(); ++j)
        if (j != i && members[j].owner == m.owner && members[j].name == m.name) return false;
    return true;
}

bool Model::Direct(size_t i) const {
    if (!Eligible(i)) return false;
    const Member& m = members[i];
    if (!m.isAccessor()) return true;
    // The partner shares everything after the four-character prefix: get_time gives "set_" +
    // "time". A partner missing from the list does not block.
    std::string other = (m.name[0] == 'g' ? "set_" : "get_") + m.name.substr(4);
    for (size_t j = 0; j < members.size(); ++j)
        if (members[j].owner == m.owner && members[j].name == other && !Eligible(j)) return false;
    return true;
}

std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Ns(const std::string& full) {
    auto d = full.rfind('.');
    return d == std::string::npos ? "" : full.substr(0, d);
}

std::string Short(const std::string& full) {
    auto d = full.rfind('.');
    return d == std::string::npos ? full : full.substr(d + 1);
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not expanded again. The pattern must not be empty.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    return s;
}

}  // namespace Quillan::Bindgen
