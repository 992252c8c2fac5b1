#pragma once
// The place for project code that must run once the script assembly is
// loaded; the framework itself does nothing here and never calls it.

namespace Quillan::Interp {
class Domain;
}

namespace Quillan::Core {

class HotFixLoadedHelper {
public:
    static void Init(Quillan::Interp::Domain& appDomain) { (void)appDomain; }
};

}  // namespace Quillan::Core
