#include "scripting/adaptors/ProgramAdaptors.h"

#include "scripting/adaptors/AsyncStateMachineAdapter.h"
#include "scripting/adaptors/ExceptionAdapter.h"
#include "scripting/adaptors/FrameRoutineAdapter.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"

namespace Quillan::Helper {
namespace {
std::vector<ProgramAdaptor>& List() {
    static std::vector<ProgramAdaptor> list;
    return list;
}
}  // namespace

bool ProgramAdaptors::Add(std::string name,
                          std::function<std::shared_ptr<Quillan::Interp::CrossBindingAdaptor>()> create) {
    List().push_back({std::move(name), std::move(create)});
    return true;
}

const std::vector<ProgramAdaptor>& ProgramAdaptors::All() { return List(); }

}  // namespace Quillan::Helper

// The framework's own adaptors are announced here, in this order, so the
// linker keeps them with the registration that enumerates them.
QUILLAN_CROSS_BINDING_ADAPTOR(VirelBehaviourAdapter);
QUILLAN_CROSS_BINDING_ADAPTOR(FrameRoutineAdapter);
QUILLAN_CROSS_BINDING_ADAPTOR(ExceptionAdapter);
QUILLAN_CROSS_BINDING_ADAPTOR(IAsyncStateMachineClassInheritanceAdaptor);
