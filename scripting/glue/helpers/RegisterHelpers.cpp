/*
 * Gives an interpreter domain its bridges between script and host: adaptors, method redirections,
 * delegate shapes, delegate converters and value-type binders. Each helper walks a table, written
 * here or owned by another class, and passes its entries to the domain. The JSON helper differs,
 * since it fills tables shared by the whole process and leaves the domain untouched.
 */
#include "scripting/glue/helpers/RegisterHelpers.h"

#include "scripting/adaptors/ProgramAdaptors.h"
#include "scripting/glue/binders/ValueTypeBinders.h"
#include "scripting/glue/helpers/DelegateConvertors.h"
#include "scripting/glue/json/JsonMapper.h"
#include "scripting/runtime/Domain.h"

namespace Quillan::Helper {

using Quillan::Interp::DelegateSignature;

void RegisterCrossBindingAdaptorHelper::Register(Quillan::Interp::Domain& appdomain) {
    // create() is called again on each run, so nothing made for one domain is kept here for the
    // next.
    for (const auto& a : ProgramAdaptors::All()) appdomain.registrations().RegisterCrossBindingAdaptor(a.create());
}

void RegisterHostMethodRedirectionHelper::Register(Quillan::Interp::Domain& appdomain) {
    // The program's own redirections of engine members (adding and finding
    // script components, clones, messages, delayed calls, the logs) are
    // registered here, before everything that could cover the same members.
    for (const auto& r : ProgramRedirections::All()) r(appdomain);
}

void RegisterMethodDelegateHelper::Register(Quillan::Interp::Domain& appdomain) {
    auto& r = appdomain.registrations();
    // Each row is only a parameter list; the loop below adds the return type, so {"int", "int"} is
    // registered as the signature {{"int", "int"}, "void"}.
    const std::vector<std::vector<std::string>> actions = {
        {"object"},
        {"object", "object"},
        {"object", "object", "object"},
        {"object", "object", "object", "object"},
        {"long"},
        {"object", "Quillan.Net.MessageEventArgs"},
        {"object", "System.Timers.ElapsedEventArgs"},
        {"object[]"},
        {"Quillan.Net.SocketIOEvent"},
        {"pravel.AssetRequest"},
        {"Virel.Object"},
        {"System.Collections.Generic.List<Virel.Object>"},
        {"System.Collections.Generic.Dictionary<string,Virel.Object>"},
        {"bool"},
        {"float"},
        {"object", "System.UnhandledExceptionEventArgs"},
        {"bool", "Virel.SceneObject"},
        {"int", "int"},
        {"string"},
        {"script"},
        {"Virel.SceneObject"},
        {"Virel.UIBehaviour", "Virel.Object"},
        {"Virel.Transform", "Virel.Object"},
        {"int"},
        {"Virel.SceneObject", "System.Action"},
        {"Virel.SceneObject", "Quillan.UI.PointerEventData"},
    };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        r.RegisterMethodDelegate({actions[i], "void"});
        // Index 10 is the {"Virel.Object"} row, so this shape goes in right after it and before
        // the List<Virel.Object> row. The test counts positions: a row inserted above shifts the
        // place of this registration unless the number changes too.
        if (i == 10) r.RegisterFunctionDelegate({{"script"}, "bool"});  // between rows 11 and 12
    }
}

void RegisterFunctionDelegateHelper::Register(Quillan::Interp::Domain& appdomain) {
    auto& r = appdomain.registrations();
    // Each entry carries its own return type after the parameters: {{"string"}, "bool"} takes a
    // string and returns a bool, and an empty first pair of braces means no parameters.
    const std::vector<DelegateSignature> functions = {
        {{"string"}, "bool"},
        {{"object"}, "string"},
        {{"System.Reflection.ParameterInfo"}, "string"},
        {{}, "System.Threading.Tasks.Task<script>"},
        {{"Virel.Object"}, "bool"},
        {{}, "bool"},
        {{"System.Reflection.ParameterInfo"}, "System.Type"},
        {{"System.Type"}, "string"},
        {{"object"}, "System.Type"},
        {{}, "object"},
        {{"System.Collections.Generic.List<script>"}, "bool"},
        {{"System.Collections.Generic.List<script>"}, "System.Collections.Generic.IEnumerable<script>"},
        {{}, "float"},
        {{}, "System.Threading.Tasks.Task"},
        {{"FrameRoutineAdapter.Adaptor"}, "bool"},
        {{"FrameRoutineAdapter.Adaptor"}, "string"},
        {{"VirelBehaviourAdapter.Adaptor"}, "bool"},
        {{"script"}, "string"},
        {{"System.Collections.Generic.KeyValuePair<string,script>"}, "script"},
        {{"System.Collections.Generic.KeyValuePair<string,script>"}, "bool"},
        {{"System.Collections.Generic.KeyValuePair<string,script>"}, "string"},
    };
    for (const auto& f : functions) r.RegisterFunctionDelegate(f);
}

void RegisterDelegateConvertorHelper::Register(Quillan::Interp::Domain& appdomain) {
    for (const auto& c : DelegateConvertors::All())
        appdomain.registrations().RegisterDelegateConvertor(c.hostDelegateType, c.convert);
}

void RegisterJsonMapperHelper::Register(Quillan::Interp::Domain& appdomain) {
    (void)appdomain;  // the mapper's readers and writers are process-wide
    // Runs again for every domain; the same type names then replace their earlier entries in the
    // mapper's tables, so a second domain adds no duplicates.
    Quillan::Core::JsonMapper::RegisterTextTypes();
}

void RegisterValueTypeBinderHelper::Register(Quillan::Interp::Domain& appdomain) {
    auto& r = appdomain.registrations();
    // Binders are built anew for each call, so two domains never share a binder object from here.
    r.RegisterValueTypeBinder(appdomain, std::make_shared<Vector3Binder>());
    r.RegisterValueTypeBinder(appdomain, std::make_shared<QuaternionBinder>());
    r.RegisterValueTypeBinder(appdomain, std::make_shared<Vector2Binder>());
}

}  // namespace Quillan::Helper
