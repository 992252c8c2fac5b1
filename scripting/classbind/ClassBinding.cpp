#include "scripting/classbind/ClassBinding.h"

#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "engine/SceneObject.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/glue/helpers/RegisterHelpers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"

namespace Quillan::Core {

namespace Redirect = Quillan::Helper::Redirect;
using Quillan::Interp::CallFrame;
using Quillan::Interp::Handler;

namespace {

bool Pending(const ClassBind& cb) { return cb.IsDestroyed() || cb.IsDestroyPending(); }

}  // namespace

bool BindPendingOn(virel::SceneObject& object) {
    for (const auto& cb : object.GetComponents<ClassBind>())
        if (!Pending(*cb)) {
            ClassBindMgr::DoBind({cb});
            return true;
        }
    return false;
}

bool HasClassBind(virel::SceneObject& root) { return !root.GetComponentsInChildren<ClassBind>(true).empty(); }

bool BindSubtree(virel::SceneObject& root) {
    auto cbs = root.GetComponentsInChildren<ClassBind>(true);
    if (cbs.empty()) return false;
    ClassBindMgr::DoBind(cbs);
    return true;
}

void DropBindsBesideAdaptors(virel::SceneObject& root) {
    for (const auto& object : root.Subtree(true)) {
        if (Quillan::Helper::AdaptorComponentsOf(*object).empty()) continue;
        for (const auto& cb : object->GetComponents<ClassBind>()) virel::Object::DestroyImmediate(cb);
    }
}

namespace {

// Records beside adaptor components were copied along with their script
// objects and must not be bound again.
void BeforeCopies(virel::SceneObject& clone) { DropBindsBesideAdaptors(clone); }

// A clone without copies, or a prefab's new tree: its records are bound.
void Uncopied(virel::SceneObject& clone) { BindSubtree(clone); }

// Pending records after the copies: a full search when the source had some,
// else the clone's own.
void BindAfterCopies(virel::SceneObject& source, virel::SceneObject& clone) {
    if (HasClassBind(source))
        ClassBindMgr::DoBind();
    else if (HasClassBind(clone))
        BindSubtree(clone);
}

// A lookup that found nothing binds a pending record of the object (which
// may create what was asked for) and looks again.
Handler BindingLookup(Handler lookup) {
    return [lookup = std::move(lookup)](CallFrame& f) {
        lookup(f);
        if (*static_cast<MonoObject**>(f.result)) return;
        Redirect::LookupRequest request = Redirect::LookupRequestOf(f);
        if (request.object && BindPendingOn(*request.object))
            f.Return<MonoObject*>(Redirect::DoGetComponent(request.type, *request.object, *f.domain));
    };
}

}  // namespace

void RegisterClassBindRedirections(Quillan::Interp::Domain& domain) {
    auto& table = domain.redirections();
    table.Wrap(Redirect::kGetComponentT, &BindingLookup);
    table.Wrap(Redirect::kComponentGetComponentT, &BindingLookup);
    Redirect::CloneRecords records;
    records.uncopied = &Uncopied;
    records.beforeCopies = &BeforeCopies;
    records.afterCopies = &BindAfterCopies;
    Redirect::UseCloneRecords(domain, records);
}

void RegisterClassBinding() {
    RegisterClassBindComponents();
    // Script code sees a ClassBind (found through the redirected component
    // lookups too) as Quillan.Core.ClassBind.
    Quillan::Interp::HostObjects::MapType("ClassBind", "Quillan.Core.ClassBind");
    // Each domain gets the redirections once: the ones loaded now here, the
    // later ones when their table is filled.
    static const bool registered = [] {
        for (Quillan::Interp::Domain* d : Quillan::Interp::Domain::Live()) RegisterClassBindRedirections(*d);
        return Quillan::Helper::ProgramRedirections::Add(&RegisterClassBindRedirections);
    }();
    (void)registered;
}

void InstantiateClassBindMgr() { ClassBindMgr::Instantiate(); }

}  // namespace Quillan::Core
