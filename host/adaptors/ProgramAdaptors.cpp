#include "host/adaptors/ProgramAdaptors.h"

#include "host/adaptors/AsyncStateMachineAdapter.h"
#include "host/adaptors/ExceptionAdapter.h"
#include "host/adaptors/FrameRoutineAdapter.h"
#include "host/adaptors/VirelBehaviourAdapter.h"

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
