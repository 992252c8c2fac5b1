/*
 * Backs the class-binding calls that scripts make: Add and Get go through the scene object,
 * AddClass and Active forward to the component once Record has refused a null record.
 */
#include "scripting/classbind/BindingScript.h"

#include <mutex>
#include <stdexcept>

#include "scripting/runtime/HostObjects.h"

namespace Quillan::Core::BindingScript {

namespace {
void MapTypes() {
    static std::once_flag once;
    // Runs once per process, ahead of the first component that Add or Get returns; concurrent
    // first callers wait until the mapping is done.
    std::call_once(once, [] { Interp::HostObjects::MapType("ClassBind", "Quillan.Core.ClassBind"); });
}
ClassData& Record(const std::shared_ptr<ClassData>& data) {
    if (!data) throw std::invalid_argument("the class record is null");
    return *data;
}
}  // namespace

std::shared_ptr<ClassBind> Add(const std::shared_ptr<virel::SceneObject>& object) {
    MapTypes();
    return object->AddComponent<ClassBind>();
}

std::shared_ptr<ClassBind> Get(const std::shared_ptr<virel::SceneObject>& object) {
    MapTypes();
    return object->GetComponent<ClassBind>();
}

std::optional<std::string> AddClass(ClassBind& bind, const std::shared_ptr<ClassData>& data) {
    return bind.AddClass(Record(data));
}

void Active(ClassBind& bind, const std::shared_ptr<ClassData>& data) { bind.Active(Record(data)); }

}  // namespace Quillan::Core::BindingScript
