#pragma once
// Scene-object queries and UI control events as script code reaches them
// through the generated host bindings.

#include <memory>
#include <vector>

#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptDelegate.h"

namespace Quillan::Core::SceneScript {

enum class Scope : int { Self = 0, Children = 1, Parents = 2 };

// The components of `go` (and its children or parents, `go` first) that are
// of the script or host type `type`: host components by their wrapper's
// class, script behaviours by their script class.
std::vector<Interp::ScriptObject> Components(Interp::Domain& domain, virel::SceneObject& go, MonoObject* type,
                                             int scope, bool includeInactive);

// Which event of a control a listener joins.
enum class ControlEvent : int { ButtonClick = 0, SliderValue = 1, ScrollbarValue = 2, ScrollPaneValue = 3 };

// Adds a script delegate (Virel.EventCallback, EventCallback<float> or
// EventCallback<Vector2>) to a control's event; returns its id. A script
// exception in it is reported at the next frame and the other listeners run.
int AddListener(Interp::Domain& domain, virel::Object& control, int event, MonoObject* callback);
void RemoveListener(virel::Object& control, int event, int id);

// Maps the engine types of this file onto their script classes (Virel.Text, Virel.Prefab, ...).
void MapControlTypes();

}  // namespace Quillan::Core::SceneScript
