#pragma once
// Class binding records and the component that carries them.
//
// A ClassBind component on a scene object lists class records (ClassData):
// each names a script class of the script assembly and the field values
// (ClassField) to give the new script object. The binding manager
// (scripting/classbind/ClassBindMgr.h) runs the three operations over every record of the
// loaded scenes: AddClass creates the script object in an adaptor component,
// SetVal assigns the configured values, Active activates it and removes the
// ClassBind. Scene-file form: docs/binding.md.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Component.h"
#include "engine/SceneObject.h"

namespace Quillan::Core {

class ClassField {
public:
    // The kind of a configured value.
    enum class FieldType : std::int32_t {
        Number = 0,             // text converted to the target's numeric type
        String = 1,             // the text itself
        Bool = 2,               // "true" in any letter case, else false
        SceneObject = 3,        // a scene object, by reference or by name/path
        VirelComponent = 4,     // a component (host or script) of such a scene object
        HotUpdateResource = 5,  // an asset path, loaded through the asset manager
        NotSupported = 6,       // skipped
    };

    FieldType fieldType = FieldType::Number;
    // The script class's field (or else property) to assign.
    std::string fieldName;
    // The value as text; for SceneObject and VirelComponent the name or path
    // of the scene object, or "${this}" for the binding's own object.
    std::string value;
    // For SceneObject and VirelComponent: the object given directly. When it
    // is alive, `value` is not used to find the object.
    std::weak_ptr<virel::SceneObject> sceneObject;
    // The reference as the scene file writes it (a path from the ClassBind's
    // own object); resolved to `sceneObject` on first use.
    std::string sceneObjectPath;
};
using FieldType = ClassField::FieldType;

// Name of a field type ("Number", ...); "NotSupported" for values out of range.
std::string_view FieldTypeName(FieldType type);

// The ordered field values of a record.
class FieldList {
public:
    FieldList() = default;
    FieldList(std::initializer_list<ClassField> fields) : items_(fields) {}
    std::vector<ClassField> ToArray() const { return items_; }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void push_back(ClassField field) { items_.push_back(std::move(field)); }
    ClassField& operator[](std::size_t i) { return items_[i]; }
    const ClassField& operator[](std::size_t i) const { return items_[i]; }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<ClassField> items_;
};

class ClassData {
public:
    std::string classNamespace = "HotUpdateScripts";
    std::string className;
    // Activate the script object after the field pass (enable its adaptor and
    // run its Awake); otherwise activation is left to the script.
    bool activeAfter = false;
    // Whether the values in `fields` are assigned at all.
    bool requireBindFields = false;
    // Create the script object with its constructor (else without running one).
    bool useConstructor = true;
    FieldList fields;

    // Run-time state, never stored with the scene; the flags only move forward.
    bool Added = false;      // the script object has been created
    bool BoundData = false;  // the field pass assigned at least one value
    bool Activated = false;  // the record has been activated

    // classNamespace + "." + className, or className alone without a namespace.
    std::string FullName() const;
};

class ClassBind : public virel::Behaviour {
public:
    ClassBind();
    std::string TypeName() const override { return "ClassBind"; }

    // The records; an empty slot (null) is skipped by every pass. A new
    // component starts with one empty slot.
    std::vector<std::shared_ptr<ClassData>> scriptsToBind;

    // Creates the script object and its adaptor component on this object and
    // sets Added. Returns the text form of a QBehaviour's "_instanceID".
    std::optional<std::string> AddClass(ClassData& classData);
    // Assigns the configured values; sets BoundData when one was assigned.
    void SetVal(ClassData& classData);
    // Activates when activeAfter, sets Activated, then removes this component.
    void Active(ClassData& classData);
    // The object at the path in the field's value (a root among the active
    // objects, then the path below it, inactive objects included), or null.
    virel::Ref<virel::SceneObject> FindSubSceneObject(const ClassField& field);
    // Destroys this component at the end of the frame.
    void Remove();

    // The field's directly given scene object, when it is set and alive
    // (resolving the scene file's path on first use).
    virel::Ref<virel::SceneObject> ReferencedObject(ClassField& field) const;

    // Scene-file fields: scriptsToBind (the records).
    const virel::FieldTable* Fields() const override;

protected:
    friend struct FieldValueKinds;  // SetVal's value kinds (ClassBindValues.h)
    // The scene-object rule of the SceneObject and VirelComponent values.
    virel::Ref<virel::SceneObject> FindSceneObjectFor(ClassField& field);
    void RemapReferences(const virel::CloneMap& map) override;
};

// Registers "ClassBind" with the component registry (RegisterClassBinding,
// called by the program services install, does it).
void RegisterClassBindComponents();

}  // namespace Quillan::Core
