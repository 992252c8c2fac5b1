#pragma once
// The generated host bindings (quillan_generated_bindings, linked through
// quillan_bindings). A program that links them calls this once at start-up,
// before its first domain is created; the start-up then runs them as the last
// registration step of every domain. Programs built without them (the option
// off, or not linking quillan_bindings) do not call it: quillan_bindings then
// does not define QUILLAN_HAVE_GENERATED_BINDINGS.

namespace Quillan::Managed {

// Announces the generated bindings under their name
// ("Quillan.Generated.HostBindings"). Calling it again does nothing new.
void RegisterGeneratedHostBindings();

// The call above when this program links the generated bindings (compiled
// with quillan_bindings' QUILLAN_HAVE_GENERATED_BINDINGS), else nothing.
inline void RegisterLinkedHostBindings() {
#ifdef QUILLAN_HAVE_GENERATED_BINDINGS
    RegisterGeneratedHostBindings();
#endif
}

}  // namespace Quillan::Managed
