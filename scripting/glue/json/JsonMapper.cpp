/*
 * Converts script objects to JSON text and back by walking the Mono class of each value. ToJson
 * runs Write, which recurses through arrays, lists and members; ToObject parses the text and runs
 * Read, which builds the target class in the same recursive way. Both consult a process-wide table
 * of exporters and importers keyed by reflection name, and RegisterTextTypes must have filled it
 * before floats, bindable properties and protected values travel as text. RegisterRedirections
 * ties the two entry points to a domain.
 */
#include "scripting/glue/json/JsonMapper.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptType;
using json = nlohmann::json;

namespace {
// The registered functions and a log of their registration. The mutex is not recursive, so code
// that holds it must not call Find, RegisterExporter or RegisterImporter.
struct Table {
    std::mutex mutex;
    std::map<std::string, JsonMapper::Exporter> exporters;
    std::map<std::string, JsonMapper::Importer> importers;
    std::vector<std::string> order;
};
Table& table() {
    static Table t;
    return t;
}

// A copy of the registered function, so it runs without the table locked.
template <class F>
F Find(const std::map<std::string, F>& map, const std::string& type) {
    std::lock_guard lock(table().mutex);
    auto it = map.find(type);
    // A type without an entry gives an empty function, which the callers test in their if
    // condition before they call it.
    return it == map.end() ? F() : it->second;
}

[[noreturn]] void Bad(const std::string& what) { throw ScriptException("System.FormatException", what, "", ""); }

bool Is(MonoClass* k, const char* ns, const char* name) {
    return std::strcmp(mono_class_get_namespace(k), ns) == 0 && std::strcmp(mono_class_get_name(k), name) == 0;
}

// Searches the class and then its bases, nearest first, and returns null when none has the method.
// Only the name and the parameter count are compared, so overloads with the same count are not
// told apart.
MonoMethod* Method(MonoClass* k, const char* name, int params) {
    for (; k; k = mono_class_get_parent(k))
        if (MonoMethod* m = mono_class_get_method_from_name(k, name, params)) return m;
    return nullptr;
}

// Invokes a script method and checks for a script exception before the result is used. A null self
// is for static methods such as Parse. Value-type arguments are passed as pointers to the raw
// value and reference arguments as the object itself, which is how mono_runtime_invoke expects
// them.
MonoObject* Call(MonoMethod* m, void* self, void** args) {
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_invoke(m, self, args, &exc);
    ScriptException::ThrowIf(exc);
    return r;
}

// Matches List<T> itself and not classes derived from it; those are written and read member by
// member like other objects.
bool IsList(MonoClass* k) { return Is(k, "System.Collections.Generic", "List`1"); }

// The element class of List<T>, read from its Add(T) method.
MonoClass* ListElement(MonoClass* k) {
    MonoMethod* add = Method(k, "Add", 1);
    void* iter = nullptr;
    MonoType* p = mono_signature_get_params(mono_method_signature(add), &iter);
    return mono_class_from_mono_type(p);
}

template <class T>
T Unbox(MonoObject* o) {
    // Copies sizeof(T) bytes out of the box, so T must have exactly the width of the boxed type;
    // callers compare the class first.
    T v;
    std::memcpy(&v, mono_object_unbox(o), sizeof v);
    return v;
}

json Write(Domain& d, MonoObject* o, int depth);

// Collects public instance fields and readable properties, from the most basic class down to the
// most derived. When two classes in the chain declare the same name, the derived one is assigned
// last and its value stays. The JSON object sorts its keys, so this order does not show in the
// text.
json WriteMembers(Domain& d, MonoObject* o, MonoClass* k, int depth) {
    json out = json::object();
    std::vector<MonoClass*> chain;
    for (MonoClass* c = k; c && !Is(c, "System", "Object") && !Is(c, "System", "ValueType"); c = mono_class_get_parent(c))
        chain.insert(chain.begin(), c);
    for (MonoClass* c : chain) {
        void* iter = nullptr;
        while (MonoClassField* f = mono_class_get_fields(c, &iter)) {
            auto flags = mono_field_get_flags(f);
            // The access level is a number inside the masked bits and not a flag of its own, so it
            // has to be compared as a whole.
            if ((flags & MONO_FIELD_ATTR_STATIC) || (flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK) != MONO_FIELD_ATTR_PUBLIC)
                continue;
            MonoObject* v = mono_field_get_value_object(mono_object_get_domain(o), f, o);
            out[mono_field_get_name(f)] = Write(d, v, depth + 1);
        }
        iter = nullptr;
        while (MonoProperty* p = mono_class_get_properties(c, &iter)) {
            MonoMethod* get = mono_property_get_get_method(p);
            // Skips write-only properties, and indexers too, since their getter needs an argument
            // that is not available here.
            if (!get || mono_signature_get_param_count(mono_method_signature(get)) != 0) continue;
            std::uint32_t iflags = 0;
            auto flags = mono_method_get_flags(get, &iflags);
            if ((flags & MONO_METHOD_ATTR_STATIC) || (flags & MONO_METHOD_ATTR_ACCESS_MASK) != MONO_METHOD_ATTR_PUBLIC)
                continue;
            // A getter of a value type expects a pointer to the raw value, while one of a class
            // expects the object. An exception in a getter ends the whole conversion.
            out[mono_property_get_name(p)] = Write(d, Call(get, mono_class_is_valuetype(k) ? mono_object_unbox(o) : o, nullptr), depth + 1);
        }
    }
    return out;
}

json Write(Domain& d, MonoObject* o, int depth) {
    // The top value has depth 0, so 65 levels pass and the next one fails. Without this stop, an
    // object that refers back to itself would recurse until the stack ran out.
    if (depth > 64) Bad("the object graph is nested more than 64 levels deep (a cycle?)");
    if (!o) return nullptr;
    MonoClass* k = mono_object_get_class(o);
    // Exporters come before the built-in cases, so they can override even primitives: once
    // RegisterTextTypes has run, a float 1.5 is written as a JSON string by ExportText and does
    // not reach the Single case below.
    if (auto exporter = Find(table().exporters, ReflectionName(k))) {
        json out;
        exporter(d, o, out);
        return out;
    }
    if (k == mono_get_string_class()) return Quillan::Interp::ToUtf8(reinterpret_cast<MonoString*>(o));
    if (k == mono_get_boolean_class()) return Unbox<MonoBoolean>(o) != 0;
    if (k == mono_get_int32_class()) return Unbox<std::int32_t>(o);
    if (k == mono_get_int64_class()) return Unbox<std::int64_t>(o);
    if (k == mono_get_uint32_class()) return Unbox<std::uint32_t>(o);
    if (k == mono_get_uint64_class()) return Unbox<std::uint64_t>(o);
    if (k == mono_get_int16_class()) return Unbox<std::int16_t>(o);
    if (k == mono_get_uint16_class()) return Unbox<std::uint16_t>(o);
    if (k == mono_get_byte_class()) return Unbox<std::uint8_t>(o);
    if (k == mono_get_sbyte_class()) return Unbox<std::int8_t>(o);
    if (k == mono_get_double_class()) return Unbox<double>(o);
    if (k == mono_get_single_class()) return Unbox<float>(o);
    if (mono_class_is_enum(k)) {
        std::int64_t v = 0;
        std::memcpy(&v, mono_object_unbox(o), std::min<std::size_t>(sizeof v, mono_class_value_size(k, nullptr)));
        return v;
    }
    if (mono_class_get_rank(k) == 1) {
        auto* a = reinterpret_cast<MonoArray*>(o);
        json out = json::array();
        MonoClass* e = mono_class_get_element_class(k);
        for (uintptr_t i = 0; i < mono_array_length(a); ++i) {
            // Write takes objects, so elements stored inline in the array are boxed one at a time;
            // reference elements are read as they are. The element size is asked of the array
            // class k, not of the element class e.
            MonoObject* item = mono_class_is_valuetype(e)
                ? mono_value_box(mono_object_get_domain(o), e, mono_array_addr_with_size(a, mono_array_element_size(k), i))
                : mono_array_get(a, MonoObject*, i);
            out.push_back(Write(d, item, depth + 1));
        }
        return out;
    }
    if (IsList(k)) {
        json out = json::array();
        int n = Unbox<std::int32_t>(Call(Method(k, "get_Count", 0), o, nullptr));
        MonoMethod* get = Method(k, "get_Item", 1);
        for (int i = 0; i < n; ++i) {
            void* args[] = {&i};
            out.push_back(Write(d, Call(get, o, args), depth + 1));
        }
        return out;
    }
    return WriteMembers(d, o, k, depth);
}

// Reads `v` into storage for class `k`: returns the object (boxed value types).
MonoObject* Read(Domain& d, const json& v, MonoClass* k, int depth);

// Boxes a JSON number as class k. T must have the width of k, because mono_value_box copies as
// many bytes as k says. A string, array or object in place of the number becomes a FormatException
// that names the type and shows the value.
template <class T>
MonoObject* Box(Domain& d, MonoClass* k, const json& v) {
    T x;
    try {
        x = v.get<T>();
    } catch (const json::exception&) {
        Bad("expected a number for " + ReflectionName(k) + ", got " + v.dump());
    }
    return mono_value_box(d.raw(), k, &x);
}

MonoObject* Read(Domain& d, const json& v, MonoClass* k, int depth) {
    if (depth > 64) Bad("the JSON text is nested more than 64 levels deep");
    // Null becomes a boxed, zeroed value for a value type, so callers can unbox the result of Read
    // for such a class without a null check. For a class it becomes a null reference.
    if (v.is_null()) {
        if (mono_class_is_valuetype(k)) return mono_object_new(d.raw(), k);
        return nullptr;
    }
    // Importers see JSON strings only. With the text types registered, a float field accepts both
    // "1.5", through its importer, and 1.5, through Box further down.
    if (v.is_string())
        if (auto importer = Find(table().importers, ReflectionName(k))) return importer(d, k, v.get<std::string>());
    if (k == mono_get_string_class() || k == mono_get_object_class()) {
        if (v.is_string()) return reinterpret_cast<MonoObject*>(d.NewString(v.get<std::string>()));
        // A string target accepts non-string JSON as its text: 12 becomes "12", and {"a":1}
        // becomes the string {"a":1}.
        if (k == mono_get_string_class()) return reinterpret_cast<MonoObject*>(d.NewString(v.dump()));
    }
    if (k == mono_get_boolean_class()) {
        if (!v.is_boolean()) Bad("expected true or false, got " + v.dump());
        MonoBoolean b = v.get<bool>();
        return mono_value_box(d.raw(), k, &b);
    }
    if (k == mono_get_int32_class()) return Box<std::int32_t>(d, k, v);
    if (k == mono_get_int64_class()) return Box<std::int64_t>(d, k, v);
    if (k == mono_get_uint32_class()) return Box<std::uint32_t>(d, k, v);
    if (k == mono_get_uint64_class()) return Box<std::uint64_t>(d, k, v);
    if (k == mono_get_int16_class()) return Box<std::int16_t>(d, k, v);
    if (k == mono_get_uint16_class()) return Box<std::uint16_t>(d, k, v);
    if (k == mono_get_byte_class()) return Box<std::uint8_t>(d, k, v);
    if (k == mono_get_sbyte_class()) return Box<std::int8_t>(d, k, v);
    if (k == mono_get_double_class()) return Box<double>(d, k, v);
    if (k == mono_get_single_class()) return Box<float>(d, k, v);
    if (mono_class_is_enum(k)) return Box<std::int32_t>(d, k, v);
    if (mono_class_get_rank(k) == 1 || IsList(k)) {
        if (!v.is_array()) Bad("expected an array for " + ReflectionName(k) + ", got " + v.dump());
        bool isArray = mono_class_get_rank(k) == 1;
        MonoClass* e = isArray ? mono_class_get_element_class(k) : ListElement(k);
        if (isArray) {
            MonoArray* a = mono_array_new(d.raw(), e, v.size());
            for (std::size_t i = 0; i < v.size(); ++i) {
                MonoObject* item = Read(d, v[i], e, depth + 1);
                if (mono_class_is_valuetype(e))
                    std::memcpy(mono_array_addr_with_size(a, mono_array_element_size(k), i), mono_object_unbox(item),
                                mono_array_element_size(k));
                else
                    mono_array_setref(a, i, item);
            }
            return reinterpret_cast<MonoObject*>(a);
        }
        MonoObject* list = mono_object_new(d.raw(), k);
        mono_runtime_object_init(list);
        // Items go in through the list's own Add, so its count and storage stay consistent; a
        // script exception from Add stops the read.
        MonoMethod* add = Method(k, "Add", 1);
        for (const auto& item : v) {
            MonoObject* x = Read(d, item, e, depth + 1);
            void* args[] = {mono_class_is_valuetype(e) ? mono_object_unbox(x) : x};
            Call(add, list, args);
        }
        return list;
    }
    if (!v.is_object()) Bad("expected an object for " + ReflectionName(k) + ", got " + v.dump());
    ScriptType t(&d, k);
    MonoObject* o = t.HasDefaultConstructor() ? t.New(true).get() : t.New(false).get();
    // The JSON keys drive the filling. A field wins over a property of the same name, a key that
    // matches neither a usable field nor a settable property is ignored, and members absent from
    // the JSON keep what they had after creation.
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto f = t.FindField(it.key());
        if (f && !f.isStatic()) {
            MonoClass* fk = mono_class_from_mono_type(mono_field_get_type(f.raw()));
            f.SetObject(o, Read(d, it.value(), fk, depth + 1));
            continue;
        }
        auto p = t.FindProperty(it.key());
        if (p && p.setter()) {
            MonoMethod* set = p.setter().raw();
            // The type of a property is taken from the first parameter of its setter, and the JSON
            // value is read as that class.
            void* iter = nullptr;
            MonoClass* pk = mono_class_from_mono_type(mono_signature_get_params(mono_method_signature(set), &iter));
            MonoObject* x = Read(d, it.value(), pk, depth + 1);
            void* args[] = {x && mono_class_is_valuetype(pk) ? mono_object_unbox(x) : x};
            // For a value type the setter works on the storage inside the box, so its change is
            // still there when o is returned.
            Call(set, mono_class_is_valuetype(k) ? mono_object_unbox(o) : o, args);
        }
    }
    return o;
}

// ---- text-form registrations ------------------------------------------------------

void ExportText(Domain&, MonoObject* value, json& out) { out = Quillan::Interp::ToText(value); }

// Parses `text` as the primitive class `k` into a boxed value.
MonoObject* ParsePrimitive(Domain& d, MonoClass* k, const std::string& text) {
    // The runtime's own Parse(string) in the current culture, as the text form was written.
    if (k == mono_get_string_class() || k == mono_get_object_class())
        return reinterpret_cast<MonoObject*>(d.NewString(text));
    // Parse is looked up by name, so the numeric types, bool, char and decimal share one path.
    // Text that Parse rejects comes back as a script exception through Call.
    MonoMethod* parse = Method(k, "Parse", 1);
    if (!parse) Bad("the type " + ReflectionName(k) + " cannot be read from text");
    if (k == mono_get_char_class()) {
        MonoString* s = d.NewString(text);
        void* args[] = {s};
        return Call(parse, nullptr, args);
    }
    void* args[] = {d.NewString(text)};
    return Call(parse, nullptr, args);
}

// The class of T in BindableProperty<T>, read from its (T) constructor.
MonoClass* PropertyArgument(MonoClass* k) {
    MonoMethod* ctor = mono_class_get_method_from_name(k, ".ctor", 1);
    void* iter = nullptr;
    return mono_class_from_mono_type(mono_signature_get_params(mono_method_signature(ctor), &iter));
}

// Builds the property object around a parsed value. For BindableProperty`1[System.Int32] and the
// text 12, the argument class is Int32, ParsePrimitive gives a boxed 12, and the constructor
// receives a pointer to the raw 12.
MonoObject* ImportProperty(Domain& d, MonoClass* k, const std::string& text) {
    MonoClass* arg = PropertyArgument(k);
    MonoObject* value = ParsePrimitive(d, arg, text);
    MonoObject* p = mono_object_new(d.raw(), k);
    void* args[] = {mono_class_is_valuetype(arg) ? mono_object_unbox(value) : value};
    Call(mono_class_get_method_from_name(k, ".ctor", 1), p, args);
    return p;
}

MonoObject* ImportProtected(Domain& d, MonoClass* k, const std::string& text) {
    // The (string) constructor; ProtectedString's only one-argument constructor takes its value.
    MonoObject* p = mono_object_new(d.raw(), k);
    void* iter = nullptr;
    MonoMethod* ctor = nullptr;
    while (MonoMethod* m = mono_class_get_methods(k, &iter)) {
        // Name and parameter count alone cannot tell a constructor taking a string from one taking
        // a number, so the parameter's class is compared as well.
        if (std::strcmp(mono_method_get_name(m), ".ctor") != 0) continue;
        MonoMethodSignature* sig = mono_method_signature(m);
        if (mono_signature_get_param_count(sig) != 1) continue;
        void* piter = nullptr;
        if (mono_class_from_mono_type(mono_signature_get_params(sig, &piter)) == mono_get_string_class()) ctor = m;
    }
    if (!ctor) Bad("the type " + ReflectionName(k) + " has no text constructor");
    void* args[] = {d.NewString(text)};
    // The constructor fills the value inside the box p, which requires k to be a value type.
    Call(ctor, mono_object_unbox(p), args);
    return p;
}
}  // namespace

std::string ReflectionName(MonoClass* klass) {
    MonoType* t = mono_class_get_type(klass);
    // The type object is made in the thread's current Mono domain, so ToJson and ToObject open
    // their domain scope before the walk that calls this.
    return Quillan::Interp::ToText(reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), t)));
}

void JsonMapper::RegisterExporter(const std::string& typeName, Exporter exporter) {
    std::lock_guard lock(table().mutex);
    table().exporters[typeName] = std::move(exporter);
    // The log grows even when the map entry is only replaced: registering one type twice leaves
    // one exporter and two lines here.
    table().order.push_back("export " + typeName);
}

void JsonMapper::RegisterImporter(const std::string& typeName, Importer importer) {
    std::lock_guard lock(table().mutex);
    table().importers[typeName] = std::move(importer);
    table().order.push_back("import " + typeName);
}

const std::vector<std::string>& JsonMapper::Registrations() { return table().order; }

std::string JsonMapper::ToJson(Domain& domain, MonoObject* value) {
    Quillan::Interp::ScopeDomain scope(domain);
    return Write(domain, value, 0).dump();
}

MonoObject* JsonMapper::ToObject(Domain& domain, const std::string& text, MonoClass* type) {
    Quillan::Interp::ScopeDomain scope(domain);
    json v;
    try {
        // The parser's own exception is turned into a FormatException, so script callers see one
        // error type for bad syntax and for values that do not fit.
        v = json::parse(text);
    } catch (const json::parse_error& e) {
        Bad(std::string("the JSON text is not valid: ") + e.what());
    }
    return Read(domain, v, type, 0);
}

void JsonMapper::RegisterTextTypes() {
    {
        // The order list tells what the latest registration did.
        std::lock_guard lock(table().mutex);
        // Only the log is emptied; exporters and importers registered elsewhere stay in place. The
        // lock must end with this block, because the registrations below take the same mutex and
        // would deadlock.
        table().order.clear();
    }
    // Registers the two directions together, so what ExportText writes for a type has an importer
    // to read it back. The calls below cover 29 types and so leave 58 lines in the log.
    auto both = [](const std::string& type, Importer importer) {
        RegisterExporter(type, ExportText);
        RegisterImporter(type, std::move(importer));
    };
    both("System.Single", [](Domain& d, MonoClass* k, const std::string& s) { return ParsePrimitive(d, k, s); });
    both("Quillan.Core.BindableProperty`1[System.Object]", ImportProperty);
    for (const char* t : {"System.Byte", "System.SByte", "System.Int32", "System.UInt32", "System.Boolean",
                          "System.Int16", "System.UInt16", "System.Int64", "System.UInt64", "System.Char",
                          "System.Double", "System.Single", "System.Decimal"})
        both(std::string("Quillan.Core.BindableProperty`1[") + t + "]", ImportProperty);
    for (const char* t : {"Int", "UInt", "Long", "ULong", "Short", "UShort", "Byte", "SByte", "Float", "Double",
                          "Decimal", "Char", "Bool", "String"})
        both(std::string("Quillan.Protected.Protected") + t, ImportProtected);
}

void JsonMapper::RegisterRedirections(Domain& domain) {
    auto& t = domain.redirections();
    // The key spells out the script method with its parameter types, and the argument index
    // follows that list. A null object is allowed and gives the text null.
    t.Register("Quillan.Json.JsonMapper::ToJson(object)", [](Quillan::Interp::CallFrame& f) {
        f.Return<MonoString*>(f.domain->NewString(ToJson(*f.domain, f.Arg<MonoObject*>(0))));
    });
    t.Register("Quillan.Json.JsonMapper::ToObject(string,System.Type)", [](Quillan::Interp::CallFrame& f) {
        auto* type = reinterpret_cast<MonoReflectionType*>(f.Arg<MonoObject*>(1));
        // Checked before mono_reflection_type_get_type, which needs a real type object.
        if (!type) throw std::invalid_argument("the target type is null");
        MonoClass* k = mono_class_from_mono_type(mono_reflection_type_get_type(type));
        f.Return<MonoObject*>(ToObject(*f.domain, Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0)), k));
    });
}

}  // namespace Quillan::Core
