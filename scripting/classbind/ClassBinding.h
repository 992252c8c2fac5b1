#pragma once
// The class binding's place in the program: its components and script type
// are registered, and it provides what the script host's native-call
// redirections and the game-scene hand-over need of it. The program's
// services install (program/ProgramServices.h) puts both in place.

#include <functional>

#include "scripting/glue/helpers/ClassBindSeams.h"

namespace Quillan::Core {

// Registers the ClassBind components by name and maps the ClassBind type to
// its script class; calling it again changes nothing.
void RegisterClassBinding();

// The bindings the redirections make through the class binding manager:
// pending records of an object, a full search, a clone's subtree.
Quillan::Helper::ClassBindSeams ClassBindingSeams();

// Creates the class binding manager (the hand-over calls it between loading
// the scripts and their entry point).
void InstantiateClassBindMgr();

}  // namespace Quillan::Core
