#pragma once
// The fields of a component type, listed once. Reading a scene or prefab
// file, writing the fields back and copying a component for a clone all walk
// the same table, so a field cannot be read and then forgotten on a clone or
// a save. A type returns its table from Component::Fields():
//
//   const FieldTable* Canvas::Fields() const {
//       static const FieldTable table{nullptr, {
//           fields::Int("sortingOrder", &Canvas::sortingOrder),
//           fields::Float("scaleFactor", &Canvas::scaleFactor)}};
//       return &table;
//   }
//
// A derived type's table names its base type's table; the base's fields are
// read, written and copied with the derived type's own.

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/Math.h"

namespace virel {

// How a table reacts to a value of the wrong kind. Lenient tables convert
// with the JSON library (which throws its own error on a value it cannot
// convert); strict tables check the kind first and throw the table's text.
struct FieldReading {
    const Component& component;
    const std::string& key;
    // Null: lenient. Else the error text for a wrong kind (`expected` is
    // "a text", "true or false", "a number", "an integer" or an array's
    // shape such as "[x, y, z]").
    std::string (*badValue)(const Component& c, const std::string& key, std::string_view expected) = nullptr;

    void Expect(bool ok, std::string_view expected) const {
        if (!ok && badValue) throw std::runtime_error(badValue(component, key, expected));
    }
};

struct FieldEntry {
    std::string name;
    // Null for a field copied on clone but not kept in scene files.
    std::function<void(Component& c, const nlohmann::json& value, const FieldReading& how)> read;
    // Sets fields[name] (or leaves it out when there is nothing to keep).
    std::function<void(const Component& c, nlohmann::json& fields)> write;
    // Null when the table's afterCopy carries the field.
    std::function<void(Component& c, const Component& source)> copy;
    // For the component reference (docs/components.md): how a scene file
    // writes the value ("an integer", "[x, y]", ...) and what the field does.
    std::string kind;
    std::string about;

    FieldEntry About(std::string text) && {
        about = std::move(text);
        return std::move(*this);
    }
    FieldEntry Kind(std::string text) && {
        kind = std::move(text);
        return std::move(*this);
    }
};

struct FieldTable {
    // The base type's fields; null at the root.
    const FieldTable* base = nullptr;
    std::vector<FieldEntry> entries;
    // After every field of a read or a copy (base tables' first).
    std::function<void(Component& c)> afterRead;
    std::function<void(Component& c, const Component& source)> afterCopy;
    // Error text for a key no table of the chain knows; the nearest table
    // that sets one decides. Default: `<Type> has no field "<key>"`.
    std::string (*unknownField)(const Component& c, const std::string& key) = nullptr;
    // See FieldReading; the nearest table that sets one decides.
    std::string (*badValue)(const Component& c, const std::string& key, std::string_view expected) = nullptr;
    // A key every table of the chain skips (the transform's "type").
    std::string_view ignoredKey;

    const FieldEntry* Find(std::string_view key) const;
    // The names scene files may give, base first.
    std::vector<std::string> Names() const;

    void Read(Component& c, const nlohmann::json& fields) const;
    void Write(const Component& c, nlohmann::json& fields) const;
    void Copy(Component& c, const Component& source) const;
};

// The error style of tables that report a value of the wrong kind like an
// unknown key: `<Type>: unknown or bad field "<key>"`.
std::string UnknownOrBadField(const Component& c, const std::string& key);
std::string UnknownOrBadValue(const Component& c, const std::string& key, std::string_view expected);
// A root table of that style.
FieldTable UnknownOrBadTable(std::vector<FieldEntry> entries);

// Typed entries. Each takes the field's name and either a member pointer or
// an accessor `(auto& component) -> auto&` that reaches the value.
namespace fields {

namespace detail {
template <class C, class T>
auto Access(T C::*member) {
    return [member](auto& c) -> auto& { return c.*member; };
}
template <class C, class F>
auto Access(F f) { return f; }

// "0.5", "1": a range bound as the reference prints it.
inline std::string Trimmed(float f) {
    std::string t = std::to_string(f);
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}
inline std::string OneOf(const std::vector<std::string>& names) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

template <class C, class Access, class Get, class Put>
FieldEntry Make(std::string name, std::string kind, Access access, Get get, Put put) {
    return FieldEntry{
        name,
        [access, get](Component& c, const nlohmann::json& v, const FieldReading& how) {
            access(static_cast<C&>(c)) = get(v, how);
        },
        [access, put, name](const Component& c, nlohmann::json& fields) {
            fields[name] = put(access(static_cast<const C&>(c)));
        },
        [access](Component& c, const Component& s) { access(static_cast<C&>(c)) = access(static_cast<const C&>(s)); },
        std::move(kind)};
}
}  // namespace detail

template <class C, class A>
FieldEntry Bool(std::string name, A a) {
    return detail::Make<C>(std::move(name), "true or false", detail::Access<C>(a),
        [](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(v.is_boolean(), "true or false");
            return v.get<bool>();
        },
        [](bool b) { return nlohmann::json(b); });
}
template <class C>
FieldEntry Bool(std::string name, bool C::*m) { return Bool<C, bool C::*>(std::move(name), m); }

template <class C, class T, class A>
FieldEntry Integer(std::string name, A a) {
    return detail::Make<C>(std::move(name), "an integer", detail::Access<C>(a),
        [](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(v.is_number_integer(), "an integer");
            return v.get<T>();
        },
        [](T i) { return nlohmann::json(i); });
}
template <class C>
FieldEntry Int(std::string name, int C::*m) { return Integer<C, int>(std::move(name), m); }

// `lo`..`hi` clamp the value read.
template <class C, class A>
FieldEntry Float(std::string name, A a, std::optional<std::pair<float, float>> range = std::nullopt) {
    std::string kind = range ? "a number from " + detail::Trimmed(range->first) + " to " + detail::Trimmed(range->second) : "a number";
    return detail::Make<C>(std::move(name), std::move(kind), detail::Access<C>(a),
        [range](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(v.is_number(), "a number");
            float f = v.get<float>();
            return range ? std::clamp(f, range->first, range->second) : f;
        },
        [](float f) { return nlohmann::json(f); });
}
template <class C>
FieldEntry Float(std::string name, float C::*m, std::optional<std::pair<float, float>> range = std::nullopt) {
    return Float<C, float C::*>(std::move(name), m, range);
}

template <class C, class A>
FieldEntry String(std::string name, A a) {
    return detail::Make<C>(std::move(name), "a text", detail::Access<C>(a),
        [](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(v.is_string(), "a text");
            return v.get<std::string>();
        },
        [](const std::string& s) { return nlohmann::json(s); });
}
template <class C>
FieldEntry String(std::string name, std::string C::*m) { return String<C, std::string C::*>(std::move(name), m); }

// [x, y]; `shape` names the form in the error ("[x, y]").
template <class C, class A>
FieldEntry Vec2(std::string name, A a, std::string shape = "[x, y]") {
    return detail::Make<C>(name, shape, detail::Access<C>(a),
        [name, shape](const nlohmann::json& j, const FieldReading&) {
            if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
                throw std::runtime_error("field \"" + name + "\" must be " + shape);
            return Vector2{j[0].get<float>(), j[1].get<float>()};
        },
        [](Vector2 p) { return nlohmann::json::array({p.x, p.y}); });
}
template <class C>
FieldEntry Vec2(std::string name, Vector2 C::*m, std::string shape = "[x, y]") {
    return Vec2<C, Vector2 C::*>(std::move(name), m, std::move(shape));
}

// An array of `count` numbers, or an error naming the field.
std::vector<float> ReadFloats(const nlohmann::json& v, const std::string& name, size_t count);
bool AreFloats(const nlohmann::json& v, size_t count);

template <class C, class A>
FieldEntry Vec3(std::string name, A a) {
    return detail::Make<C>(name, "[x, y, z]", detail::Access<C>(a),
        [name](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(AreFloats(v, 3), "[x, y, z]");
            auto n = ReadFloats(v, name, 3);
            return Vector3{n[0], n[1], n[2]};
        },
        [](Vector3 p) { return nlohmann::json::array({p.x, p.y, p.z}); });
}

template <class C, class A>
FieldEntry Quat(std::string name, A a) {
    return detail::Make<C>(name, "[x, y, z, w]", detail::Access<C>(a),
        [name](const nlohmann::json& v, const FieldReading& how) {
            how.Expect(AreFloats(v, 4), "[x, y, z, w]");
            auto n = ReadFloats(v, name, 4);
            return Quaternion{n[0], n[1], n[2], n[3]};
        },
        [](Quaternion q) { return nlohmann::json::array({q.x, q.y, q.z, q.w}); });
}

// An enumeration stored by name; `names` in the order of the enumerators.
template <class C, class E, class A>
FieldEntry Enum(std::string name, A a, std::vector<std::string> names) {
    return detail::Make<C>(name, detail::OneOf(names), detail::Access<C>(a),
        [name, names](const nlohmann::json& v, const FieldReading&) {
            if (v.is_string())
                for (size_t i = 0; i < names.size(); ++i)
                    if (v.get<std::string>() == names[i]) return static_cast<E>(i);
            throw std::runtime_error("field \"" + name + "\": unknown value " + v.dump());
        },
        [names](E e) {
            auto i = static_cast<size_t>(e);
            return nlohmann::json(i < names.size() ? names[i] : names[0]);
        });
}
template <class C, class E>
FieldEntry Enum(std::string name, E C::*m, std::vector<std::string> names) {
    return Enum<C, E, E C::*>(std::move(name), m, std::move(names));
}

// Copied on clone only; scene files do not name it.
template <class C, class T>
FieldEntry CloneOnly(std::string name, T C::*m) {
    return FieldEntry{std::move(name), nullptr, nullptr,
                      [m](Component& c, const Component& s) { static_cast<C&>(c).*m = static_cast<const C&>(s).*m; },
                      "(not in scene files)"};
}

}  // namespace fields

}  // namespace virel
