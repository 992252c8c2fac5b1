/*
 * Holds the process-wide, ordered list of adaptor names and factories. Add appends to it and All
 * exposes the same list for reading.
 */
#include "scripting/adaptors/ProgramAdaptors.h"

#include "scripting/adaptors/AsyncStateMachineAdapter.h"
#include "scripting/adaptors/ExceptionAdapter.h"
#include "scripting/adaptors/FrameRoutineAdapter.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"

namespace Quillan::Helper {
namespace {
template <class Type>
ProgramAdaptor Adaptor(std::string name) {
    return {std::move(name), [] {
                return std::static_pointer_cast<Quillan::Interp::CrossBindingAdaptor>(std::make_shared<Type>());
            }};
}

// The framework's own adaptors come first, in this order; a program's own
// (QUILLAN_CROSS_BINDING_ADAPTOR) follow.
std::vector<ProgramAdaptor>& List() {
    // Built on first use, so an Add running during another source file's static initialization
    // still finds the framework's entries already in front.
    static std::vector<ProgramAdaptor> list = {
        Adaptor<VirelBehaviourAdapter>("VirelBehaviourAdapter"),
        Adaptor<FrameRoutineAdapter>("FrameRoutineAdapter"),
        Adaptor<ExceptionAdapter>("ExceptionAdapter"),
        Adaptor<IAsyncStateMachineClassInheritanceAdaptor>("IAsyncStateMachineClassInheritanceAdaptor"),
    };
    return list;
}
}  // namespace

bool ProgramAdaptors::Add(std::string name,
                          std::function<std::shared_ptr<Quillan::Interp::CrossBindingAdaptor>()> create) {
    // Names are not compared, so adding one twice gives two entries. Growth may move the elements,
    // so don't hold iterators from All() across an Add.
    List().push_back({std::move(name), std::move(create)});
    // The constant result lets QUILLAN_CROSS_BINDING_ADAPTOR run Add as the initializer of a
    // static bool.
    return true;
}

const std::vector<ProgramAdaptor>& ProgramAdaptors::All() { return List(); }

}  // namespace Quillan::Helper

