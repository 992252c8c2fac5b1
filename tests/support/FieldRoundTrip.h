#pragma once
// The check behind every component's field table: a non-default value in
// each field survives a save (WriteFields), a load of what was saved and a
// clone (Instantiate). One row per component type; the rows live beside the
// tests of the library that defines the type.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Component.h"
#include "engine/FieldTable.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace virel::test {

struct FieldCase {
    std::string type;       // a registered component type
    nlohmann::json fields;  // a value other than the default for every field
    // Child objects (scene-file form) that reference fields point at.
    nlohmann::json children = nlohmann::json::array();
    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.type; }
};

namespace detail {

inline Ref<SceneObject> Place(const FieldCase& c, const nlohmann::json& fields, bool isTransform) {
    nlohmann::json object = {{"name", "Host"}, {"children", c.children}};
    if (isTransform) {
        object["transform"] = fields;
        object["transform"]["type"] = c.type;
    } else {
        object["transform"] = {{"type", "RectTransform"}};
        object["components"] = {{{"type", c.type}, {"fields", fields}}};
    }
    nlohmann::json prefab = {{"object", object}};
    return Prefab::FromText(c.type, prefab.dump())->Instantiate();
}

inline Component& Find(const SceneObject& host, const std::string& type) {
    for (auto& comp : host.components())
        if (comp->TypeName() == type) return *comp;
    throw std::runtime_error("no " + type + " on the object");
}

inline nlohmann::json Written(const Component& c) {
    nlohmann::json out = nlohmann::json::object();
    c.WriteFields(out);
    return out;
}

}  // namespace detail

inline void ExpectFieldsSurvive(const FieldCase& c) {
    SCOPED_TRACE(c.type);
    auto fresh = ComponentRegistry::Create(c.type);
    ASSERT_TRUE(fresh) << c.type << " is not registered";
    const FieldTable* table = fresh->Fields();
    ASSERT_TRUE(table) << c.type << " has no field table";

    // The row names every field of the table, each with a value of its own.
    std::set<std::string> named, listed;
    for (auto& name : table->Names()) named.insert(name);
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it) listed.insert(it.key());
    EXPECT_EQ(listed, named) << "the row must give every field of " << c.type;
    nlohmann::json defaults = detail::Written(*fresh);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        EXPECT_NE(c.fields.value(it.key(), nlohmann::json()), *it) << "field " << it.key() << " keeps its default";

    const bool isTransform = dynamic_cast<Transform*>(fresh.get()) != nullptr;
    auto host = detail::Place(c, c.fields, isTransform);
    nlohmann::json saved = detail::Written(detail::Find(*host, c.type));
    EXPECT_EQ(saved, c.fields) << "saving lost or changed a field";

    auto reloaded = detail::Place(c, saved, isTransform);
    EXPECT_EQ(detail::Written(detail::Find(*reloaded, c.type)), c.fields) << "loading the saved fields";

    auto clone = SceneObject::Instantiate(*host);
    EXPECT_EQ(detail::Written(detail::Find(*clone, c.type)), c.fields) << "the clone lost or changed a field";
}

// Every registered type whose table names fields has a row, so a type that
// gains a field table gains a row.
inline void ExpectEveryTypeHasARow(const std::vector<FieldCase>& rows) {
    std::set<std::string> types;
    for (auto& c : rows) types.insert(c.type);
    for (auto& name : ComponentRegistry::Names()) {
        auto c = ComponentRegistry::Create(name);
        if (c && c->Fields() && !c->Fields()->Names().empty()) {
            EXPECT_TRUE(types.count(name)) << "no row for " << name;
        }
    }
}

}  // namespace virel::test
