#pragma once
// Which per-frame callbacks a behaviour's class overrides, so that each
// callback list holds only behaviours with something to do. Where the
// compiler follows the Itanium C++ ABI (g++ and clang outside Windows) the
// behaviour's virtual table entry is compared with the base class's; with
// any other compiler every callback counts as overridden (correct, only
// slower: each behaviour sits in every list).

namespace virel {

class Behaviour;

struct CallbackOverrides {
    bool update = true, fixedUpdate = true, lateUpdate = true;
};

CallbackOverrides FindCallbackOverrides(const Behaviour& b);

}  // namespace virel
