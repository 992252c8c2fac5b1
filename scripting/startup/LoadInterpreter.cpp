#include "scripting/startup/LoadInterpreter.h"

#include "scripting/runtime/ScriptContext.h"
#include "scripting/glue/bindings/SceneScript.h"
#include "scripting/glue/helpers/RegisterHelpers.h"
#include "scripting/glue/json/JsonMapper.h"
#include "scripting/glue/proto/ProtoSerializer.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/NamedInitializers.h"

namespace Quillan::Core {

void LoadInterpreter::InitializeInterpreter(Quillan::Interp::Domain& appdomain) {
    using namespace Quillan::Helper;
    // 0: the engine's control types seen by scripts as their Virel classes.
    SceneScript::MapControlTypes();
    RegisterCrossBindingAdaptorHelper::HelperRegister(appdomain);    // 1
    RegisterHostMethodRedirectionHelper::HelperRegister(appdomain);  // 2
    RegisterMethodDelegateHelper::HelperRegister(appdomain);         // 3
    RegisterFunctionDelegateHelper::HelperRegister(appdomain);       // 4
    RegisterDelegateConvertorHelper::HelperRegister(appdomain);      // 5
    RegisterJsonMapperHelper::HelperRegister(appdomain);             // 6
    RegisterValueTypeBinderHelper::HelperRegister(appdomain);        // 7
    ProtoSerializer::RegisterRedirections(appdomain);                // 8
    JsonMapper::RegisterRedirections(appdomain);                     // 9
    // 10: the generated host bindings, when this program links them.
    if (auto init = Quillan::Interp::NamedInitializers::Find(kGeneratedBindings)) init(appdomain);
    // Script async methods continue on the main thread from here on.
    ScriptContext::Attach(appdomain);
}

}  // namespace Quillan::Core
