#pragma once
// Value-type binders for the engine's vectors and quaternion. Script code
// holds these as unboxed blittable structs; a binder copies a host value into
// that representation and back component by component (x, y, z, w) and
// registers one redirection per member of its table, computing with the
// engine's own operations.

#include <string>

#include "engine/Math.h"
#include "scripting/runtime/Registrations.h"

class Vector3Binder : public Quillan::Interp::ValueTypeBinder {
public:
    std::string TypeName() const override { return "Virel.Vector3"; }
    void RegisterValueTypeBinder(Quillan::Interp::Domain& domain) override;
    static void CopyValueTypeToStack(const virel::Vector3& value, void* unboxed);
    static virel::Vector3 ParseValue(const void* unboxed);
};

class QuaternionBinder : public Quillan::Interp::ValueTypeBinder {
public:
    std::string TypeName() const override { return "Virel.Quaternion"; }
    void RegisterValueTypeBinder(Quillan::Interp::Domain& domain) override;
    static void CopyValueTypeToStack(const virel::Quaternion& value, void* unboxed);
    static virel::Quaternion ParseValue(const void* unboxed);

    // The domain's binder of the three-component vector, looked up at most once.
    Vector3Binder* vector3Binder = nullptr;
    bool vector3BinderGot = false;
};

class Vector2Binder : public Quillan::Interp::ValueTypeBinder {
public:
    std::string TypeName() const override { return "Virel.Vector2"; }
    void RegisterValueTypeBinder(Quillan::Interp::Domain& domain) override;
    static void CopyValueTypeToStack(const virel::Vector2& value, void* unboxed);
    static virel::Vector2 ParseValue(const void* unboxed);

    Vector3Binder* vector3Binder = nullptr;
    bool vector3BinderGot = false;
};
