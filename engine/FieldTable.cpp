/*
 * Walks a chain of field tables, linked from derived type to base, to load, save and clone
 * components. Key lookup and error styles go from the derived end, so the nearest table wins;
 * writes, copies and hooks run from the root, so derived entries act last. Entries work through
 * their own callbacks, and a null callback leaves the field out of that operation.
 */
#include "engine/FieldTable.h"

namespace virel {

namespace {

std::string DefaultUnknownField(const Component& c, const std::string& key) {
    return c.TypeName() + " has no field \"" + key + "\"";
}

// Runs `f` on every table of the chain, the root first.
template <class F>
void RootFirst(const FieldTable* t, F&& f) {
    if (!t) return;
    RootFirst(t->base, f);
    f(*t);
}

}  // namespace

const FieldEntry* FieldTable::Find(std::string_view key) const {
    // An entry without `read` is skipped, so a clone-only field named in a scene file counts as
    // unknown.
    for (const FieldTable* t = this; t; t = t->base)
        for (const FieldEntry& e : t->entries)
            if (e.read && e.name == key) return &e;
    return nullptr;
}

std::vector<std::string> FieldTable::Names() const {
    std::vector<std::string> out;
    RootFirst(this, [&](const FieldTable& t) {
        for (const FieldEntry& e : t.entries)
            if (e.read) out.push_back(e.name);
    });
    return out;
}

void FieldTable::Read(Component& c, const nlohmann::json& fields) const {
    // Null fields return before the hooks, while an empty object still runs every `afterRead`.
    if (fields.is_null()) return;
    if (!fields.is_object()) throw std::runtime_error(c.TypeName() + " fields must be an object");
    // The default doubles as the "not set yet" mark: if the derived table sets no `unknownField`
    // but its base does, the base's text is used.
    auto unknown = DefaultUnknownField;
    decltype(badValue) bad = nullptr;
    std::string_view ignored;
    for (const FieldTable* t = this; t; t = t->base) {
        if (unknown == DefaultUnknownField && t->unknownField) unknown = t->unknownField;
        if (!bad) bad = t->badValue;
        if (ignored.empty()) ignored = t->ignoredKey;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& key = it.key();
        if (!ignored.empty() && key == ignored) continue;
        const FieldEntry* e = Find(key);
        if (!e) throw std::runtime_error(unknown(c, key));
        // Values are applied in the JSON object's order, not the table's, and a throw leaves
        // earlier ones set with no `afterRead` run.
        e->read(c, *it, FieldReading{c, key, bad});
    }
    RootFirst(this, [&](const FieldTable& t) {
        if (t.afterRead) t.afterRead(c);
    });
}

void FieldTable::Write(const Component& c, nlohmann::json& fields) const {
    RootFirst(this, [&](const FieldTable& t) {
        for (const FieldEntry& e : t.entries)
            if (e.write) e.write(c, fields);
    });
}

void FieldTable::Copy(Component& c, const Component& source) const {
    RootFirst(this, [&](const FieldTable& t) {
        for (const FieldEntry& e : t.entries)
            if (e.copy) e.copy(c, source);
        // Runs before the next derived table's entries are copied, unlike `afterRead`, which waits
        // for all fields.
        if (t.afterCopy) t.afterCopy(c, source);
    });
}

std::string UnknownOrBadField(const Component& c, const std::string& key) {
    return c.TypeName() + ": unknown or bad field \"" + key + "\"";
}

std::string UnknownOrBadValue(const Component& c, const std::string& key, std::string_view) {
    return UnknownOrBadField(c, key);
}

FieldTable UnknownOrBadTable(std::vector<FieldEntry> entries) {
    FieldTable t;
    t.entries = std::move(entries);
    t.unknownField = UnknownOrBadField;
    t.badValue = UnknownOrBadValue;
    return t;
}

namespace fields {

// Lets a strict table raise its own text before `ReadFloats` would throw.
bool AreFloats(const nlohmann::json& v, size_t count) {
    if (!v.is_array() || v.size() != count) return false;
    for (const auto& n : v)
        if (!n.is_number()) return false;
    return true;
}

std::vector<float> ReadFloats(const nlohmann::json& v, const std::string& name, size_t count) {
    std::string expected = "field '" + name + "': expected an array of " + std::to_string(count) + " numbers";
    if (!v.is_array() || v.size() != count) throw std::runtime_error(expected);
    std::vector<float> out;
    for (const auto& n : v) {
        if (!n.is_number()) throw std::runtime_error(expected);
        out.push_back(n.get<float>());
    }
    return out;
}

}  // namespace fields

}  // namespace virel
