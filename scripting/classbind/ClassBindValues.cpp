/*
 * Turns the configured text or object reference of a record's field into the script value to
 * assign. Of picks a converter by the field's kind, and each converter reads the binding, domain
 * and member from the shared context. An empty optional means there is nothing to assign, while an
 * optional holding null is still a value. Scene lookups go through the ClassBind, and some
 * converters rewrite the field's text as they run.
 */
#include "scripting/classbind/ClassBindValues.h"

#include <algorithm>
#include <cctype>

#include "assets/Assets.h"
#include "core/Log.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/runtime/HostObjects.h"

namespace Quillan::Core {

using Interp::ScriptType;

std::optional<MonoObject*> FieldValueKinds::Of(const FieldValueContext& c, ClassField& field) {
    // In the order of ClassField::FieldType.
    static constexpr Kind kKinds[] = {&Number, &String, &Bool, &SceneObject, &Component, &Resource, &None};
    // A negative kind wraps to a huge index, so the single upper bound check rejects both -1 and
    // 7. The table order must match the enum's numbers.
    auto index = static_cast<std::size_t>(field.fieldType);
    return index < std::size(kKinds) ? kKinds[index](c, field) : std::nullopt;
}

std::optional<MonoObject*> FieldValueKinds::Number(const FieldValueContext& c, ClassField& field) {
    if (!c.member) return std::nullopt;  // reported by SetVal, like any missing member
    if (auto v = ScriptValues::ParseNumber(c.domain, c.member.type(), field.value)) return *v;
    return std::nullopt;
}

std::optional<MonoObject*> FieldValueKinds::String(const FieldValueContext& c, ClassField& field) {
    return reinterpret_cast<MonoObject*>(c.domain.NewString(field.value));
}

std::optional<MonoObject*> FieldValueKinds::Bool(const FieldValueContext& c, ClassField& field) {
    // The lower-casing stays in the record. "TRUE" becomes "true" and gives true, while "1" or "
    // true" gives false. The unsigned char parameter matters because tolower is undefined for
    // negative values.
    std::transform(field.value.begin(), field.value.end(), field.value.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ScriptValues::Box(c.domain, field.value == "true");
}

std::optional<MonoObject*> FieldValueKinds::SceneObject(const FieldValueContext& c, ClassField& field) {
    if (auto o = c.bind.FindSceneObjectFor(field)) return Interp::HostObjects::Wrap(c.domain, o);
    return std::nullopt;
}

// A host component whose type name contains the member type's name, or a
// script component of exactly that type, on the field's scene object.
std::optional<MonoObject*> FieldValueKinds::Component(const FieldValueContext& c, ClassField& field) {
    // Without a live direct reference the text locates the object, so it is cut at the first dot:
    // "Player.Rigidbody" becomes "Player".
    if (!c.bind.ReferencedObject(field)) {
        std::size_t dot = field.value.find('.');
        if (dot != std::string::npos) field.value = field.value.substr(0, dot);
    }
    auto o = c.bind.FindSceneObjectFor(field);
    if (!o) return std::nullopt;
    if (!c.member) {
        Log::PrintErrorText(c.where + "." + field.fieldName + "赋值出错：" + field.fieldName + "不存在");
        return std::nullopt;
    }
    ScriptType memberType(&c.domain, c.member.type());
    const std::string shortName = memberType.name();
    if (!memberType.isScript()) {
        // The first match in component order wins, so a member type named "Collider" accepts a
        // "BoxCollider".
        for (const auto& component : o->components())
            if (component->TypeName().find(shortName) != std::string::npos)
                return Interp::HostObjects::Wrap(c.domain, component);
    } else {
        for (const auto& a : Helper::AdaptorComponentsOf(*o))
            if (!a.script().IsNull() && a.script().type().name() == shortName) return a.script().get();
    }
    return std::nullopt;
}

// The script object holds the asset for the rest of the run, so the request is kept.
std::optional<MonoObject*> FieldValueKinds::Resource(const FieldValueContext& c, ClassField& field) {
    auto request = pravel::Assets::LoadAsset(field.value, virel::AssetType::Any);
    // A failed load gives an optional holding null, not an empty one.
    return request && request->asset() ? Interp::HostObjects::Wrap(c.domain, request->asset()) : nullptr;
}

std::optional<MonoObject*> FieldValueKinds::None(const FieldValueContext&, ClassField&) { return std::nullopt; }

}  // namespace Quillan::Core
