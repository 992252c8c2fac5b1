#pragma once
// The seven registration helpers. Each has a static Instance, created by the
// first HelperRegister and reused for every later domain, and the instance
// operation Register.

#include <memory>
#include <unordered_map>

#include "scripting/runtime/Mono.h"

#include "scripting/glue/helpers/IRegisterHelper.h"

namespace Quillan::Helper {

// Instance / HelperRegister of every helper.
template <class Helper>
struct HelperSingleton {
    static inline std::unique_ptr<Helper> Instance;
    static void HelperRegister(Quillan::Interp::Domain& appdomain) {
        if (!Instance) Instance = std::make_unique<Helper>();
        Instance->Register(appdomain);
    }
};

class RegisterCrossBindingAdaptorHelper : public Interface::IRegisterHelper,
                                          public HelperSingleton<RegisterCrossBindingAdaptorHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;
};

// A cancellation request for a pending delayed call.
struct CancellationSource {
    bool cancelled = false;
};

class RegisterHostMethodRedirectionHelper : public Interface::IRegisterHelper,
                                            public HelperSingleton<RegisterHostMethodRedirectionHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;

    // Pending delayed calls of script methods (scripting/glue/redirections/), at most
    // one per reflected method: keyed by the method alone, so two objects of
    // one class share an entry. Process-wide, main thread only.
    using InvokeTokenMap = std::unordered_map<MonoMethod*, std::shared_ptr<CancellationSource>>;
    static inline InvokeTokenMap _invokeTokens;
    static inline InvokeTokenMap _invokeRepeatingTokens;
};

class RegisterMethodDelegateHelper : public Interface::IRegisterHelper,
                                     public HelperSingleton<RegisterMethodDelegateHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;
};

class RegisterFunctionDelegateHelper : public Interface::IRegisterHelper,
                                       public HelperSingleton<RegisterFunctionDelegateHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;
};

// Same members as the others, without the interface.
class RegisterDelegateConvertorHelper : public HelperSingleton<RegisterDelegateConvertorHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain);
};

class RegisterJsonMapperHelper : public Interface::IRegisterHelper,
                                 public HelperSingleton<RegisterJsonMapperHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;
};

class RegisterValueTypeBinderHelper : public Interface::IRegisterHelper,
                                      public HelperSingleton<RegisterValueTypeBinderHelper> {
public:
    void Register(Quillan::Interp::Domain& appdomain) override;
};

}  // namespace Quillan::Helper

#include <functional>
#include <vector>

namespace Quillan::Helper {

// The program's own native-call redirections, registered by
// RegisterHostMethodRedirectionHelper in the order they were added. Each
// entry registers its handlers with the domain's redirection table.
class ProgramRedirections {
public:
    using Registration = std::function<void(Quillan::Interp::Domain&)>;
    static bool Add(Registration registration);
    static const std::vector<Registration>& All();
};

}  // namespace Quillan::Helper
