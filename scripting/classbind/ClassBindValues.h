// The value a ClassBind record's field gives its script member: one function
// per value kind, chosen through a table by the field's kind.
#pragma once

#include <optional>
#include <string>

#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/ScriptValues.h"

namespace Quillan::Core {

// What a field's value needs besides the field.
struct FieldValueContext {
    ClassBind& bind;
    Interp::Domain& domain;
    const ScriptMembers::Target& member;  // empty when the class has no such member
    const std::string& where;             // "<record prefix><class full name>", the start of error lines
};

struct FieldValueKinds {
    // The value to assign; empty: nothing to assign. Throws what the
    // conversion throws. A kind may rewrite field.value as the record expects
    // (Bool lower-cases it, VirelComponent drops a ".Component" suffix).
    static std::optional<MonoObject*> Of(const FieldValueContext& c, ClassField& field);

private:
    using Kind = std::optional<MonoObject*> (*)(const FieldValueContext&, ClassField&);
    static std::optional<MonoObject*> Number(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> String(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> Bool(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> SceneObject(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> Component(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> Resource(const FieldValueContext& c, ClassField& field);
    static std::optional<MonoObject*> None(const FieldValueContext& c, ClassField& field);
};

}  // namespace Quillan::Core
