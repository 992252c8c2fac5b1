#pragma once
// The JSON object mapper for script objects, over nlohmann/json. Script code
// calls Quillan.Json.JsonMapper.ToJson(object) and ToObject(json, type).
//
// Mapping: null, bool, integers, double, string, enums (as numbers), arrays
// and List<T> (as arrays), other objects as JSON objects of their public
// instance fields and readable public properties. A type with a registered
// exporter is written by it; a JSON string read into a type with a registered
// importer is built by it. Exporters and importers are process-wide.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scripting/runtime/Domain.h"

namespace Quillan::Core {

class JsonMapper {
public:
    // Writes `value` (never null) to `out`.
    using Exporter = std::function<void(Quillan::Interp::Domain& domain, MonoObject* value, nlohmann::json& out)>;
    // Builds a value of `type` from a JSON string; returns the object (boxed for value types).
    using Importer = std::function<MonoObject*(Quillan::Interp::Domain& domain, MonoClass* type, const std::string& text)>;

    // Keyed by the type's reflection name ("System.Single",
    // "Quillan.Core.BindableProperty`1[System.Int32]"); a later registration replaces.
    static void RegisterExporter(const std::string& typeName, Exporter exporter);
    static void RegisterImporter(const std::string& typeName, Importer importer);
    // The registrations since the latest RegisterTextTypes, in order, as
    // "export <type>" / "import <type>".
    static const std::vector<std::string>& Registrations();

    static std::string ToJson(Quillan::Interp::Domain& domain, MonoObject* value);
    // Raises ScriptException "System.FormatException" on malformed JSON or a
    // value that does not fit the type.
    static MonoObject* ToObject(Quillan::Interp::Domain& domain, const std::string& json, MonoClass* type);

    // The text-form exporters and importers: float, BindableProperty<T> and
    // the fourteen protected value types.
    static void RegisterTextTypes();
    // The mapper's own redirections of its script entry points.
    static void RegisterRedirections(Quillan::Interp::Domain& domain);
};

// Reflection name of a class ("System.Collections.Generic.List`1[System.Int32]").
std::string ReflectionName(MonoClass* klass);

}  // namespace Quillan::Core
