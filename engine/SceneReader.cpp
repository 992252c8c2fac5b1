/*
 * Turns scene and prefab JSON into specs: trees of names, flags, transforms and components that
 * are not yet attached to any scene object. ParseSceneJson handles syntax; ReadScene and
 * ReadPrefab check the top level and pass each object to Reader::ReadObject, which recurses
 * through children. A slash-separated place is extended on the way down, so an error can name the
 * exact spot. The first error throws SceneFormatError and the partly built spec is dropped.
 */
#include "engine/SceneReader.h"

#include <nlohmann/json.hpp>

#include "engine/World.h"

namespace virel {

namespace {

// Bounds the recursion in ReadObject. Top objects have depth 0, so depth 200 is accepted and 201
// fails.
constexpr int kMaxDepth = 200;

using json = nlohmann::json;

// Holds only a reference to the source name, so it must not outlive the caller's string.
struct Reader {
    const std::string& source;

    // Never returns, so code after a failed check can rely on what was checked.
    [[noreturn]] void Fail(const std::string& place, const std::string& message) const {
        throw SceneFormatError(source, place.empty() ? "/" : place, message);
    }

    const char* KindOf(const json& v) const { return v.type_name(); }

    void Expect(const json& v, json::value_t type, const std::string& place, const char* what) const {
        // Types must match exactly, except that asking for number_float accepts any JSON number, 3
        // as well as 3.5.
        bool ok = v.type() == type || (type == json::value_t::number_float && v.is_number());
        if (!ok) Fail(place, std::string("expected ") + what + ", found " + KindOf(v));
    }

    // Returns the component with its fields read; the enabled flag goes out separately and is true
    // when the key is absent.
    Ref<Component> ReadComponent(const json& c, const std::string& place, bool& enabled) const {
        if (!c.is_object()) Fail(place, std::string("expected a component object, found ") + KindOf(c));
        auto typeIt = c.find("type");
        if (typeIt == c.end()) Fail(place, "component without \"type\"");
        Expect(*typeIt, json::value_t::string, place + "/type", "a string");
        const std::string type = typeIt->get<std::string>();
        enabled = true;
        // Unknown keys are errors, so a misspelled "enabled" is reported instead of silently
        // leaving the default. This check comes before the component is created.
        for (auto it = c.begin(); it != c.end(); ++it) {
            const std::string& key = it.key();
            if (key == "type" || key == "fields") continue;
            if (key == "enabled") {
                Expect(it.value(), json::value_t::boolean, place + "/enabled", "true or false");
                enabled = it.value().get<bool>();
                continue;
            }
            Fail(place + "/" + key, "unknown key \"" + key + "\" in a component");
        }
        auto comp = ComponentRegistry::Create(type);
        if (!comp) Fail(place + "/type", "unknown component type '" + type + "'");
        // An object has exactly one transform, and SceneObject::AddComponent would refuse a
        // second.
        if (dynamic_cast<Transform*>(comp.get()))
            Fail(place + "/type", "'" + type + "' is a transform type; give it as the object's \"transform\"");
        auto fieldsIt = c.find("fields");
        if (fieldsIt != c.end()) {
            Expect(*fieldsIt, json::value_t::object, place + "/fields", "an object");
            // ReadFields knows nothing of the place in the document, so its exception is rethrown
            // with the place and type name added.
            try {
                comp->ReadFields(*fieldsIt);
            } catch (const std::exception& e) {
                Fail(place + "/fields", type + ": " + e.what());
            }
        }
        return comp;
    }

    // "type" is optional, and "Transform" means the same as leaving it out; any other name must be
    // registered and derive from Transform.
    Ref<Transform> ReadTransform(const json& t, const std::string& place) const {
        Expect(t, json::value_t::object, place, "an object");
        Ref<Transform> transform;
        auto typeIt = t.find("type");
        if (typeIt != t.end()) {
            Expect(*typeIt, json::value_t::string, place + "/type", "a string");
            const std::string type = typeIt->get<std::string>();
            if (type != "Transform") {
                auto comp = ComponentRegistry::Create(type);
                if (!comp) Fail(place + "/type", "unknown transform type '" + type + "'");
                transform = std::dynamic_pointer_cast<Transform>(comp);
                if (!transform) Fail(place + "/type", "'" + type + "' is not a transform type");
            }
        }
        if (!transform) {
            transform = std::make_shared<Transform>();
            Engine::InheritFactory(*transform, [] { return Ref<Component>(std::make_shared<Transform>()); }, "");
        }
        try {
            // Gets the whole object, "type" included, whereas a component is given only its
            // "fields". Unknown keys are not checked here.
            transform->ReadFields(t);
        } catch (const std::exception& e) {
            Fail(place, e.what());
        }
        return transform;
    }

    // Reads one object and, through "children", everything below it. The place grows with each
    // step, for example "/objects/0/children/2/components/1/type".
    ObjectSpec ReadObject(const json& o, const std::string& place, int depth) const {
        if (depth > kMaxDepth) Fail(place, "objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!o.is_object()) Fail(place, std::string("expected an object, found ") + KindOf(o));
        ObjectSpec spec;
        // Required, and read before the loop, which therefore skips the key.
        auto nameIt = o.find("name");
        if (nameIt == o.end()) Fail(place, "object without \"name\"");
        Expect(*nameIt, json::value_t::string, place + "/name", "a string");
        spec.name = nameIt->get<std::string>();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string& key = it.key();
            const json& v = it.value();
            std::string at = place + "/" + key;
            if (key == "name") continue;
            if (key == "active") {
                Expect(v, json::value_t::boolean, at, "true or false");
                spec.active = v.get<bool>();
            } else if (key == "transform") {
                spec.transform = ReadTransform(v, at);
            } else if (key == "components") {
                Expect(v, json::value_t::array, at, "an array");
                for (size_t i = 0; i < v.size(); ++i) {
                    bool enabled = true;
                    // Array order is kept, both for components and for children.
                    auto comp = ReadComponent(v[i], at + "/" + std::to_string(i), enabled);
                    spec.components.emplace_back(std::move(comp), enabled);
                }
            } else if (key == "children") {
                Expect(v, json::value_t::array, at, "an array");
                for (size_t i = 0; i < v.size(); ++i)
                    spec.children.push_back(ReadObject(v[i], at + "/" + std::to_string(i), depth + 1));
            } else {
                Fail(at, "unknown key \"" + key + "\" in an object");
            }
        }
        // Without a "transform" key the object gets a plain one, so spec.transform is non-null in
        // each spec returned.
        if (!spec.transform) {
            spec.transform = std::make_shared<Transform>();
            Engine::InheritFactory(*spec.transform, [] { return Ref<Component>(std::make_shared<Transform>()); }, "");
        }
        return spec;
    }
};

}  // namespace

// The base class is initialised first, so the full message is built from the strings before they
// are moved into the members.
SceneFormatError::SceneFormatError(std::string source, std::string place, std::string message)
    : std::runtime_error("'" + source + "' at " + place + ": " + message),
      source_(std::move(source)),
      place_(std::move(place)),
      message_(std::move(message)) {}

nlohmann::json ParseSceneJson(std::string_view text, const std::string& source) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The library's text carries line and column; keep it whole.
        std::string what = e.what();
        // Used when the library's text has no line number.
        std::string place = "byte " + std::to_string(e.byte);
        auto pos = what.find("at line ");
        if (pos != std::string::npos) {
            auto end = what.find(':', pos);
            place = what.substr(pos + 3, end == std::string::npos ? std::string::npos : end - pos - 3);
        }
        throw SceneFormatError(source, place, "not valid JSON (" + what + ")");
    } catch (const json::exception& e) {
        // Numbers out of range and the like.
        throw SceneFormatError(source, "/", std::string("not valid JSON (") + e.what() + ")");
    }
}

// An empty "objects" array is valid and gives a spec without objects; a missing one is an error.
SceneSpec ReadScene(const nlohmann::json& doc, const std::string& source) {
    Reader r{source};
    if (!doc.is_object()) r.Fail("/", std::string("expected a scene object, found ") + doc.type_name());
    SceneSpec spec;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& key = it.key();
        if (key == "objects") {
            r.Expect(it.value(), json::value_t::array, "/objects", "an array");
            const auto& arr = it.value();
            for (size_t i = 0; i < arr.size(); ++i)
                spec.objects.push_back(r.ReadObject(arr[i], "/objects/" + std::to_string(i), 0));
        } else if (key == "format" || key == "version" || key == "name") {
            // Accepted but not read: their values have no effect on the spec.
            continue;
        } else {
            r.Fail("/" + key, "unknown key \"" + key + "\" in a scene");
        }
    }
    if (doc.find("objects") == doc.end()) r.Fail("/", "scene without \"objects\"");
    return spec;
}

// The top-level keys are all checked before the object is read, so an unknown key is reported
// ahead of any error inside "object".
ObjectSpec ReadPrefab(const nlohmann::json& doc, const std::string& source) {
    Reader r{source};
    if (!doc.is_object()) r.Fail("/", std::string("expected a prefab object, found ") + doc.type_name());
    auto it = doc.find("object");
    if (it == doc.end()) r.Fail("/", "prefab without \"object\"");
    for (auto k = doc.begin(); k != doc.end(); ++k)
        if (k.key() != "object" && k.key() != "format" && k.key() != "version")
            r.Fail("/" + k.key(), "unknown key \"" + k.key() + "\" in a prefab");
    return r.ReadObject(*it, "/object", 0);
}

}  // namespace virel
