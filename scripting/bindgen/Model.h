// The binding list as the writers see it: the declared types, the members in
// list order, and the sections they belong to.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quillan::Bindgen {

// A part of the list (`section NAME LAYER`): its own output files, compiled
// with the layer's library. Entries before the first section belong to an
// unnamed one.
struct Section {
    std::string name, layer;
    int line = 0;
    std::vector<std::string> includes;  // as written, with their quotes or <>
};

struct TypeDecl {
    std::string cs, base, modifiers, cpp;
    bool isStruct = false;
    bool isHandle = false;  // a shared host object that is not an engine object
    bool isEnum = false;    // written by hand in the managed API; passed as its 32-bit value
    int line = 0;
    size_t section = 0;
    std::string doc;  // the comment right above its entry, for the C# XML documentation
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
    size_t section = 0;
    std::string doc;  // the comment right above its entry, for the C# XML documentation
    std::string key() const;
    bool isAccessor() const;  // get_X() or void set_X(value): a property X
};

struct Model {
    std::string listPath;  // as given, for #line
    std::vector<Section> sections;
    std::map<std::string, TypeDecl> types;
    std::vector<std::string> typeOrder;
    std::vector<Member> members;
    std::set<std::string> delegates;  // declared with `delegate`

    bool IsStruct(const std::string& t) const;
    bool IsHostClass(const std::string& t) const;
    bool IsEnum(const std::string& t) const;
    bool IsHandle(const std::string& t) const;
    bool IsDelegate(const std::string& t) const;
    const std::string& Cpp(const std::string& t) const { return types.at(t).cpp; }

    // The C type of an internal call parameter or result.
    std::string CType(const std::string& t) const;
    // Frame storage type of a value (what Arg<T> reads).
    std::string StorageType(const std::string& t) const;

    // A member whose public C# declaration is the internal call itself (one
    // managed call less): a class member without value-type arguments or
    // result, not a constructor or operator, and not overloaded. A property
    // is direct only when all its accessors are.
    bool Direct(size_t i) const;
    // The managed name of member i's internal call.
    std::string IcName(size_t i) const { return Direct(i) ? members[i].name : "__ic" + std::to_string(i); }

private:
    bool Eligible(size_t i) const;
};

std::string Trim(std::string s);
std::string Ns(const std::string& full);     // "A.B.C" -> "A.B"
std::string Short(const std::string& full);  // "A.B.C" -> "C"
std::string Replace(std::string s, const std::string& from, const std::string& to);

}  // namespace Quillan::Bindgen
