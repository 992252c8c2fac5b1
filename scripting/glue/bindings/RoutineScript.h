#pragma once
// Frame-stepped routines of script code: a script iterator (wrapped by the
// managed Virel.ScriptRoutine) stepped by an engine routine of the behaviour
// that started it, so it stops on destroy and deactivation as the engine's
// own routines do. Each step is one managed call that runs the iterator (and
// the iterators it nests) to its next wait and says which wait it is.

#include <memory>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "scripting/runtime/Domain.h"

namespace Quillan::Core::RoutineScript {

// The started routine as script code holds it (Virel.Coroutine).
using Running = virel::RoutineHandle;

std::shared_ptr<Running> Start(Interp::Domain& domain, virel::Behaviour& owner, MonoObject* scriptRoutine);
void Stop(virel::Behaviour& owner, const std::shared_ptr<Running>& routine);

}  // namespace Quillan::Core::RoutineScript
