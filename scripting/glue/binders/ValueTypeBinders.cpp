#include "scripting/glue/binders/ValueTypeBinders.h"

#include <cstring>

#include "scripting/runtime/Domain.h"
#include "scripting/glue/Marshal.h"

using Quillan::Interp::CallFrame;
using Quillan::Interp::Domain;
namespace M = Quillan::Managed;

namespace {
// Component-wise copies between a host value and its unboxed script form.
template <int N>
void ToStack(const float* components, void* unboxed) {
    // The script struct is treated as N consecutive floats, so the order of the component arrays
    // in the binders must match the field order of the script type.
    auto* out = static_cast<float*>(unboxed);
    for (int i = 0; i < N; ++i) out[i] = components[i];
}
template <int N>
void FromStack(const void* unboxed, float* components) {
    // Reads the same packed layout that ToStack writes; the two have to stay in step.
    const auto* in = static_cast<const float*>(unboxed);
    for (int i = 0; i < N; ++i) components[i] = in[i];
}

template <class Binder>
auto Arg(CallFrame& f, int i) { return Binder::ParseValue(f.args[i]); }
template <class Binder, class V>
void Push(CallFrame& f, const V& v) { Binder::CopyValueTypeToStack(v, f.result); }

template <class Binder>
Vector3Binder* Vec3Of(Binder& b, Domain& d) {
    if (!b.vector3BinderGot) {
        b.vector3Binder = dynamic_cast<Vector3Binder*>(d.registrations().FindValueTypeBinder("Virel.Vector3"));
        b.vector3BinderGot = true;
    }
    return b.vector3Binder;
}
void PushVec3(Vector3Binder* binder, CallFrame& f, const virel::Vector3& v) {
    if (binder) binder->CopyValueTypeToStack(v, f.result);
    else std::memcpy(f.result, &v, sizeof v);
}

// The members both vectors have, computed with the engine's operations on
// the binder's host type.
template <class B>
void RegisterVectorMembers(Quillan::Interp::RedirectionTable& t, const std::string& V) {
    using Vec = decltype(B::ParseValue(nullptr));
    t.Register(V + "::op_Addition(" + V + "," + V + ")", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 0) + Arg<B>(f, 1)); });
    t.Register(V + "::op_Subtraction(" + V + "," + V + ")", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 0) - Arg<B>(f, 1)); });
    t.Register(V + "::op_Multiply(" + V + ",float)", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 0) * f.Arg<float>(1)); });
    t.Register(V + "::op_Multiply(float," + V + ")", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 1) * f.Arg<float>(0)); });
    t.Register(V + "::op_Division(" + V + ",float)", [](CallFrame& f) { Push<B>(f, M::Div(Arg<B>(f, 0), f.Arg<float>(1))); });
    t.Register(V + "::op_UnaryNegation(" + V + ")", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 0) * -1.0f); });
    t.Register(V + "::op_Equality(" + V + "," + V + ")",
               [](CallFrame& f) { f.Return<MonoBoolean>(M::Near(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(V + "::op_Inequality(" + V + "," + V + ")",
               [](CallFrame& f) { f.Return<MonoBoolean>(!M::Near(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(V + "::Dot(" + V + "," + V + ")", [](CallFrame& f) { f.Return(M::Dot(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(V + "::Distance(" + V + "," + V + ")",
               [](CallFrame& f) { f.Return(M::Magnitude(Arg<B>(f, 0) - Arg<B>(f, 1))); });
    t.Register(V + "::get_magnitude()", [](CallFrame& f) { f.Return(M::Magnitude(B::ParseValue(f.selfValue))); });
    t.Register(V + "::get_sqrMagnitude()", [](CallFrame& f) {
        auto v = B::ParseValue(f.selfValue);
        f.Return(M::Dot(v, v));
    });
    t.Register(V + "::get_normalized()", [](CallFrame& f) { Push<B>(f, M::Normalized(B::ParseValue(f.selfValue))); });
    t.Register(V + "::get_zero()", [](CallFrame& f) { Push<B>(f, Vec{}); });
}
}  // namespace

// ---- Vector3 --------------------------------------------------------------------

void Vector3Binder::CopyValueTypeToStack(const virel::Vector3& v, void* unboxed) {
    const float c[] = {v.x, v.y, v.z};
    ToStack<3>(c, unboxed);
}
virel::Vector3 Vector3Binder::ParseValue(const void* unboxed) {
    float c[3];
    FromStack<3>(unboxed, c);
    return {c[0], c[1], c[2]};
}

void Vector3Binder::RegisterValueTypeBinder(Domain& domain) {
    using B = Vector3Binder;
    auto& t = domain.redirections();
    const std::string V = "Virel.Vector3";
    // Constructors assign the components of the variable in place.
    t.Register(V + "::.ctor(float,float,float)", [](CallFrame& f) {
        B::CopyValueTypeToStack({f.Arg<float>(0), f.Arg<float>(1), f.Arg<float>(2)}, f.selfValue);
    });
    t.Register(V + "::.ctor(float,float)", [](CallFrame& f) {
        B::CopyValueTypeToStack({f.Arg<float>(0), f.Arg<float>(1), 0}, f.selfValue);
    });
    RegisterVectorMembers<B>(t, V);
    t.Register(V + "::get_one()", [](CallFrame& f) { Push<B>(f, virel::Vector3{1, 1, 1}); });
    t.Register(V + "::Cross(" + V + "," + V + ")", [](CallFrame& f) { Push<B>(f, M::Cross(Arg<B>(f, 0), Arg<B>(f, 1))); });
}

// ---- Quaternion -------------------------------------------------------------------

void QuaternionBinder::CopyValueTypeToStack(const virel::Quaternion& q, void* unboxed) {
    // w goes last, and ParseValue reads it back from the same place.
    const float c[] = {q.x, q.y, q.z, q.w};
    ToStack<4>(c, unboxed);
}
virel::Quaternion QuaternionBinder::ParseValue(const void* unboxed) {
    float c[4];
    FromStack<4>(unboxed, c);
    return {c[0], c[1], c[2], c[3]};
}

void QuaternionBinder::RegisterValueTypeBinder(Domain& domain) {
    using B = QuaternionBinder;
    auto& t = domain.redirections();
    const std::string Q = "Virel.Quaternion", V = "Virel.Vector3";
    t.Register(Q + "::.ctor(float,float,float,float)", [](CallFrame& f) {
        B::CopyValueTypeToStack({f.Arg<float>(0), f.Arg<float>(1), f.Arg<float>(2), f.Arg<float>(3)}, f.selfValue);
    });
    t.Register(Q + "::op_Multiply(" + Q + "," + Q + ")", [](CallFrame& f) { Push<B>(f, Arg<B>(f, 0) * Arg<B>(f, 1)); });
    // The handler keeps this binder and the domain by reference, so both must outlive the
    // registration. The capture is needed for the cached Vector3 binder.
    t.Register(Q + "::op_Multiply(" + Q + "," + V + ")", [this, &domain](CallFrame& f) {
        PushVec3(Vec3Of(*this, domain), f, Arg<B>(f, 0).Rotate(Vector3Binder::ParseValue(f.args[1])));
    });
    // Compares by dot product above 1 - 1e-6, with its sign: q and -q are unequal here although
    // Angle reports 0 between them.
    t.Register(Q + "::op_Equality(" + Q + "," + Q + ")",
               [](CallFrame& f) { f.Return<MonoBoolean>(M::Near(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(Q + "::op_Inequality(" + Q + "," + Q + ")",
               [](CallFrame& f) { f.Return<MonoBoolean>(!M::Near(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(Q + "::Dot(" + Q + "," + Q + ")", [](CallFrame& f) { f.Return(M::Dot(Arg<B>(f, 0), Arg<B>(f, 1))); });
    // The result lies between 0 and 180 degrees, since Angle uses the absolute dot product and so
    // measures the shorter way round.
    t.Register(Q + "::Angle(" + Q + "," + Q + ")", [](CallFrame& f) { f.Return(M::Angle(Arg<B>(f, 0), Arg<B>(f, 1))); });
    t.Register(Q + "::Euler(" + V + ")",
               [](CallFrame& f) { Push<B>(f, M::Euler(Vector3Binder::ParseValue(f.args[0]))); });
    t.Register(Q + "::Euler(float,float,float)", [](CallFrame& f) {
        // The floats are packed as x, y, z, the same vector the other overload receives, so both
        // give the same rotation.
        Push<B>(f, M::Euler({f.Arg<float>(0), f.Arg<float>(1), f.Arg<float>(2)}));
    });
    t.Register(Q + "::get_eulerAngles()", [this, &domain](CallFrame& f) {
        // The angles are brought up from negative values, so a rotation built from x = -30 reads
        // back as about 330. The result is a Vector3 and therefore bypasses Push.
        PushVec3(Vec3Of(*this, domain), f, M::EulerAngles(B::ParseValue(f.selfValue)));
    });
    t.Register(Q + "::get_identity()", [](CallFrame& f) { Push<B>(f, virel::Quaternion::Identity()); });
}

// ---- Vector2 ------------------------------------------------------------------------

void Vector2Binder::CopyValueTypeToStack(const virel::Vector2& v, void* unboxed) {
    const float c[] = {v.x, v.y};
    ToStack<2>(c, unboxed);
}
virel::Vector2 Vector2Binder::ParseValue(const void* unboxed) {
    float c[2];
    FromStack<2>(unboxed, c);
    return {c[0], c[1]};
}

void Vector2Binder::RegisterValueTypeBinder(Domain& domain) {
    using B = Vector2Binder;
    auto& t = domain.redirections();
    const std::string V = "Virel.Vector2", V3 = "Virel.Vector3";
    t.Register(V + "::.ctor(float,float)", [](CallFrame& f) {
        B::CopyValueTypeToStack({f.Arg<float>(0), f.Arg<float>(1)}, f.selfValue);
    });
    RegisterVectorMembers<B>(t, V);
    t.Register(V + "::get_one()", [](CallFrame& f) { Push<B>(f, virel::Vector2{1, 1}); });
    t.Register(V + "::op_Implicit(" + V + ")", [this, &domain](CallFrame& f) {
        auto v = Arg<B>(f, 0);
        PushVec3(Vec3Of(*this, domain), f, virel::Vector3{v.x, v.y, 0});
    });
    t.Register(V + "::op_Implicit(" + V3 + ")", [](CallFrame& f) {
        auto v = Vector3Binder::ParseValue(f.args[0]);
        Push<B>(f, virel::Vector2{v.x, v.y});
    });
}
