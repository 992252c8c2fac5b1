#pragma once
// A registration helper hands one kind of bridge to an interpreter domain.

namespace Quillan::Interp {
class Domain;
}

namespace Quillan::Interface {

class IRegisterHelper {
public:
    virtual ~IRegisterHelper() = default;
    virtual void Register(Quillan::Interp::Domain& appdomain) = 0;
};

}  // namespace Quillan::Interface
