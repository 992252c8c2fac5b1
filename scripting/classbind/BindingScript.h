#pragma once
// What the generated host bindings call for the class-binding members that
// script code reaches (ClassData, ClassBind, Tools).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/Tools.h"
#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"

namespace Quillan::Core::BindingScript {

// ClassBind.Add / ClassBind.Get on a scene object (Get: null when absent).
std::shared_ptr<ClassBind> Add(const std::shared_ptr<virel::SceneObject>& object);
std::shared_ptr<ClassBind> Get(const std::shared_ptr<virel::SceneObject>& object);
// A null record raises System.ArgumentException in the script.
std::optional<std::string> AddClass(ClassBind& bind, const std::shared_ptr<ClassData>& data);
void Active(ClassBind& bind, const std::shared_ptr<ClassData>& data);

}  // namespace Quillan::Core::BindingScript
