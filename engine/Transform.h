#pragma once
// Position in the hierarchy: parent, ordered children, local position,
// rotation and scale. Every scene object has exactly one transform, its first
// component.

#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace virel {

class Transform : public Component {
public:
    std::string TypeName() const override { return "Transform"; }

    Transform* parent() const;
    // Reparents; `worldPositionStays` keeps the world position, rotation and scale.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    size_t childCount() const;
    Transform* GetChild(size_t index) const;
    const std::vector<Transform*>& children() const;
    size_t GetSiblingIndex() const;
    void SetSiblingIndex(size_t index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    Transform* root();

    // Descendant by a path of child names separated by '/', inactive ones
    // included; null when there is none.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform* other) const;

    Vector3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vector3 v) { localPosition_ = v; OnTransformChanged(); }
    Quaternion localRotation() const { return localRotation_; }
    void setLocalRotation(Quaternion q) { localRotation_ = q; OnTransformChanged(); }
    Vector3 localScale() const { return localScale_; }
    void setLocalScale(Vector3 v) { localScale_ = v; OnTransformChanged(); }

    Vector3 position() const;
    void setPosition(Vector3 v);
    Quaternion rotation() const;
    void setRotation(Quaternion q);
    Vector3 lossyScale() const;

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

protected:
    // Rect transforms recompute their layout here.
    virtual void OnTransformChanged() {}

public:
    // "position" [x,y,z], "rotation" [x,y,z,w], "scale" [x,y,z], all local.
    const FieldTable* Fields() const override;

private:
    friend class SceneObject;
    friend struct Engine;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;  // owned through their scene objects
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
};

}  // namespace virel
