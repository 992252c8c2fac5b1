#pragma once
// Reads the scene / prefab file format (docs/scene-format.md) into detached
// object specs. Nothing in the world changes while reading, so a bad file
// leaves everything already loaded as it was.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace virel {

// A bad file: `source` names the file, `place` the JSON location
// ("/objects/0/components/1/fields") or the line and column of a syntax error.
class SceneFormatError : public std::runtime_error {
public:
    SceneFormatError(std::string source, std::string place, std::string message);
    const std::string& source() const { return source_; }
    const std::string& place() const { return place_; }
    const std::string& message() const { return message_; }

private:
    std::string source_, place_, message_;
};

struct ObjectSpec {
    std::string name;
    bool active = true;
    Ref<Transform> transform;
    std::vector<std::pair<Ref<Component>, bool>> components;  // component, enabled
    std::vector<ObjectSpec> children;
};

struct SceneSpec {
    std::vector<ObjectSpec> objects;
};

// Parses JSON text; throws SceneFormatError.
nlohmann::json ParseSceneJson(std::string_view text, const std::string& source);
// A scene document: {"objects": [...]}.
SceneSpec ReadScene(const nlohmann::json& doc, const std::string& source);
// A prefab document: {"object": {...}}.
ObjectSpec ReadPrefab(const nlohmann::json& doc, const std::string& source);

}  // namespace virel
