/*
 * Keeps the tree of transforms: each node stores its position, rotation and scale relative to its
 * parent, a raw parent pointer and an ordered child list. World values are not stored here but
 * worked out on each call by walking up the parents, and the world setters turn their argument
 * into local values first. A root has no parent list, so its sibling order lives in the root list
 * of its scene. Code that changes local values or the parent ends by calling OnTransformChanged.
 */
#include "engine/Transform.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace virel {

namespace {

Vector3 Mul(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// A zero scale cannot be undone, so that axis gives 0 instead of infinity or NaN.
float SafeDiv(float a, float b) { return b == 0 ? 0 : a / b; }
Vector3 Div(Vector3 a, Vector3 b) { return {SafeDiv(a.x, b.x), SafeDiv(a.y, b.y), SafeDiv(a.z, b.z)}; }

// Null when the transform has no owner or the owner has no scene; callers must check.
std::vector<SceneObject*>* SiblingRoots(Transform& t) {
    SceneObject* owner = Engine::OwnerRaw(t);
    if (!owner || !owner->scene()) return nullptr;
    return &Engine::Data(*owner->scene()).roots;
}

}  // namespace

Transform* Transform::parent() const { return parent_; }

// Relinks first, then restores the pose, then notifies, then switches activation, so callbacks see
// the finished tree. With worldPositionStays false the local values are kept and the object moves
// along with its new parent.
void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    CheckAlive();
    if (newParent == parent_) return;
    // A cycle would make every walk up the parents endless.
    if (newParent && (newParent == this || newParent->IsChildOf(this))) {
        Debug::LogError("SetParent: '" + sceneObject().name() + "' cannot become a child of its own subtree");
        return;
    }
    if (newParent) newParent->CheckAlive();
    SceneObject& owner = sceneObject();
    // Holds a strong reference so the owner outlives this call, whatever activation code releases.
    auto keep = owner.self();
    bool wasActive = owner.activeInHierarchy();
    Vector3 worldPos{}, worldScale{};
    Quaternion worldRot{};
    // Must be read while the old parent is still linked, as these getters walk up through it.
    if (worldPositionStays) {
        worldPos = position();
        worldRot = rotation();
        worldScale = lossyScale();
    }
    if (parent_) std::erase(parent_->children_, this);
    else Engine::DetachRoot(owner);
    parent_ = newParent;
    if (newParent) {
        newParent->children_.push_back(this);
        Engine::SetSceneRecursive(owner, newParent->sceneObject().scene());
    } else {
        // A new root stays in its scene; one without a scene joins the active one.
        Scene* scene = owner.scene() ? owner.scene() : Engine::EnsureActiveScene();
        Engine::SetSceneRecursive(owner, scene);
        Engine::AttachRoot(owner, scene);
    }
    if (worldPositionStays) {
        localPosition_ = parent_ ? parent_->InverseTransformPoint(worldPos) : worldPos;
        localRotation_ = parent_ ? parent_->rotation().Inverse() * worldRot : worldRot;
        localScale_ = parent_ ? Div(worldScale, parent_->lossyScale()) : worldScale;
    }
    OnTransformChanged();
    bool nowActive = owner.activeInHierarchy();
    // Only a change in the effective state counts: an active object moved under an inactive parent
    // is deactivated here, though its own flag is untouched.
    if (wasActive != nowActive) {
        if (nowActive) Engine::Activate(owner);
        else Engine::Deactivate(owner);
    }
}

size_t Transform::childCount() const { return children_.size(); }

Transform* Transform::GetChild(size_t index) const {
    if (index >= children_.size())
        throw std::out_of_range("GetChild: index " + std::to_string(index) + " out of range (" +
                                std::to_string(children_.size()) + " children)");
    return children_[index];
}

const std::vector<Transform*>& Transform::children() const { return children_; }

size_t Transform::GetSiblingIndex() const {
    if (parent_) {
        auto& sib = parent_->children_;
        return static_cast<size_t>(std::find(sib.begin(), sib.end(), this) - sib.begin());
    }
    auto* roots = SiblingRoots(const_cast<Transform&>(*this));
    if (!roots) return 0;
    SceneObject* owner = Engine::OwnerRaw(*this);
    return static_cast<size_t>(std::find(roots->begin(), roots->end(), owner) - roots->begin());
}

namespace {
// The index counts positions after removal and is clamped: in [A, B, C], moving A to 1 gives [B,
// A, C], and 2 or more gives [B, C, A]. The item is taken by value because erase would shift a
// reference into the vector.
template <class T>
void MoveTo(std::vector<T>& v, T item, size_t index) {
    auto it = std::find(v.begin(), v.end(), item);
    if (it == v.end()) return;
    v.erase(it);
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(std::min(index, v.size())), item);
}
}  // namespace

void Transform::SetSiblingIndex(size_t index) {
    CheckAlive();
    if (parent_) {
        MoveTo(parent_->children_, this, index);
    } else if (auto* roots = SiblingRoots(*this)) {
        MoveTo(*roots, Engine::OwnerRaw(*this), index);
    }
}

// The largest size_t, which MoveTo clamps to the end.
void Transform::SetAsLastSibling() { SetSiblingIndex(static_cast<size_t>(-1)); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

// Takes the first child with a matching name at each level and never backtracks, so a later
// sibling of the same name is not tried. Empty parts are skipped; a path with no names gives null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    size_t start = 0;
    while (cur && start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (Transform* c : cur->children_) {
            SceneObject* o = Engine::OwnerRaw(*c);
            if (o && o->name() == part) {
                next = c;
                break;
            }
        }
        cur = next;
    }
    return cur == this ? nullptr : const_cast<Transform*>(cur);
}

// A transform counts as a child of itself; null gives false.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::setPosition(Vector3 v) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(v) : v;
    OnTransformChanged();
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::setRotation(Quaternion q) {
    localRotation_ = parent_ ? parent_->rotation().Inverse() * q : q;
    OnTransformChanged();
}

// Multiplies axis by axis and ignores the rotations between levels.
Vector3 Transform::lossyScale() const { return parent_ ? Mul(parent_->lossyScale(), localScale_) : localScale_; }

// Scale, then rotate, then move: with scale 2 and position x 10, unrotated, local x 2 becomes 14.
Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector3 p = localRotation_.Rotate(Mul(localScale_, local)) + localPosition_;
    return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint from the outermost parent inwards: x 14 gives (14 - 10) / 2 = 2.
Vector3 Transform::InverseTransformPoint(Vector3 worldPoint) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(worldPoint) : worldPoint;
    return Div(localRotation_.Inverse().Rotate(p - localPosition_), localScale_);
}

const FieldTable* Transform::Fields() const {
    static const FieldTable table = [] {
        FieldTable t;
        t.entries = {fields::Vec3<Transform>("position", &Transform::localPosition_).About("Position relative to the parent (local)."),
                     fields::Quat<Transform>("rotation", &Transform::localRotation_).About("Rotation relative to the parent, a quaternion."),
                     fields::Vec3<Transform>("scale", &Transform::localScale_).About("Scale relative to the parent.")};
        // Reading and copying write the members directly, past the setters, so both hooks must
        // send the change notice themselves.
        t.afterRead = [](Component& c) { static_cast<Transform&>(c).OnTransformChanged(); };
        t.afterCopy = [](Component& c, const Component&) { static_cast<Transform&>(c).OnTransformChanged(); };
        t.unknownField = [](const Component& c, const std::string& key) {
            return "field '" + key + "': " + c.TypeName() + " has no such field";
        };
        // The object's "transform" names its type beside the fields.
        t.ignoredKey = "type";
        return t;
    }();
    return &table;
}

}  // namespace virel
