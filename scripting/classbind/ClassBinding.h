#pragma once
// The class binding's place in the program: its components and script type
// are registered, and it registers its own native-call redirections (the
// component lookups and the clones, which bind class records) on every
// script domain. The program's services install (program/ProgramServices.h)
// calls RegisterClassBinding.

namespace Quillan::Interp {
class Domain;
}
namespace virel {
class SceneObject;
}

namespace Quillan::Core {

// Registers the ClassBind components by name, maps the ClassBind type to its
// script class and has the class binding's redirections registered on every
// script domain, loaded now or later; calling it again changes nothing.
void RegisterClassBinding();

// The class binding's redirections on `domain`, over the script host's own
// (RegisterClassBinding registers them on each domain once):
// - a generic component lookup that finds nothing binds the first pending
//   class record of the object and looks again;
// - a clone without copies of script objects, and a prefab's new tree, has
//   its records bound; a clone with copies first loses the records beside
//   its adaptor components (they were copied with their script objects) and,
//   after the copies woke, gets a full search when the source had records,
//   else its own records bound.
void RegisterClassBindRedirections(Quillan::Interp::Domain& domain);

// The work on class records behind those redirections:
// binds the first ClassBind of `object` itself not processed yet (all three
// passes over that one component); true when there was one.
bool BindPendingOn(virel::SceneObject& object);
// Whether `root` or a descendant (inactive included) carries a ClassBind.
bool HasClassBind(virel::SceneObject& root);
// The three passes over the ClassBind components of `root` and its
// descendants (inactive included); false when there were none.
bool BindSubtree(virel::SceneObject& root);
// Destroys at once every ClassBind on the objects of `root`'s subtree that
// also carry an adaptor component.
void DropBindsBesideAdaptors(virel::SceneObject& root);

// Creates the class binding manager (the hand-over calls it between loading
// the scripts and their entry point).
void InstantiateClassBindMgr();

}  // namespace Quillan::Core
