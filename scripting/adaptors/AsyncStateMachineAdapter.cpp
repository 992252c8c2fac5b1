/*
 * Lets host code drive a script-side async state machine: CreateCLRInstance wraps the script
 * object, and the wrapper forwards each interface call to the script method of that name. A null
 * instance makes MoveNext do nothing and ToString return an empty string.
 */
#include "scripting/adaptors/AsyncStateMachineAdapter.h"

#include <memory>

std::any IAsyncStateMachineClassInheritanceAdaptor::CreateCLRInstance(Quillan::Interp::Domain& domain,
                                                                      const Quillan::Interp::ScriptObject& instance) {
    // The domain must already be owned by a shared_ptr, or shared_from_this throws. Readers of the
    // any must cast to this exact shared_ptr type.
    return std::make_shared<IAsyncStateMachineAdaptor>(domain.shared_from_this(), instance);
}

void IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor::MoveNext() {
    // Looked up again on each call until found.
    if (!moveNext_ && !instance.IsNull()) {
        moveNext_ = instance.type().FindMethod("MoveNext", 0);
        // A class may implement the interface explicitly, in which case the method carries the
        // full interface name, so that is tried second.
        if (!moveNext_)
            moveNext_ = instance.type().FindMethod("System.Runtime.CompilerServices.IAsyncStateMachine.MoveNext", 0);
    }
    if (moveNext_) moveNext_.Invoke(instance);
}

void IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor::SetStateMachine(
    const Quillan::Interp::ScriptObject& machine) {
    auto m = setStateMachine_.Get(instance,
                                  {"SetStateMachine",
                                   "System.Runtime.CompilerServices.IAsyncStateMachine.SetStateMachine"},
                                  1);
    if (!m) return;
    void* args[] = {machine.get()};
    m.Invoke(instance, args);
}

std::string IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor::ToString() const {
    if (instance.IsNull()) return {};
    // Without a ToString declared by the script type, the type's full name is returned.
    auto own = instance.type().FindDeclaredMethod("ToString", 0);
    return own ? Quillan::Interp::ToText(own.InvokeRaw(instance.get(), nullptr)) : instance.type().fullName();
}
