/*
 * Turns the class records of a ClassBind component into live script objects, and reads, writes and
 * clones those records with the scene. A record passes through AddClass, SetVal and Active in that
 * order: the first puts a script object in an adaptor component, the second finds that adaptor
 * again by its class and assigns the field values, and the third enables it and removes the
 * ClassBind. The steps share no pointer to the script object, only the record's flags and the
 * adaptor on the scene object. Scene object references are stored as paths and resolved when first
 * needed.
 */
#include "scripting/classbind/ClassBind.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "scripting/classbind/ClassBindValues.h"
#include "scripting/classbind/ScriptValues.h"
#include "core/Log.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core {

using Interp::Domain;
using Interp::ScriptField;
using Interp::ScriptMethod;
using Interp::ScriptObject;
using Interp::ScriptType;
using virel::Ref;
using virel::SceneObject;

namespace {

// Indexed by the numeric value of FieldType, in both directions: ReadFieldType casts a matching
// index to the enum and FieldTypeName indexes with the enum. A new kind must therefore keep the
// enum, this order, the 0..6 check and the fallback index 6 in step.
constexpr std::string_view kFieldTypeNames[] = {"Number",         "String",           "Bool",        "SceneObject",
                                                "VirelComponent", "HotUpdateResource", "NotSupported"};

// Start of the binding error lines. Callers pass the scene object's name and append the class or
// value concerned.
std::string Prefix(const std::string& name) { return "自动绑定" + name + "出错："; }


// ---- scene-file references ------------------------------------------------------

// `path` from `from`: segments of child names, "." (this object) and ".."
// (the parent); a leading "/" starts at the roots of `from`'s scene.
// Inactive objects are found too.
Ref<SceneObject> ResolvePath(const SceneObject& from, std::string_view path) {
    // `cur` walks the hierarchy one segment at a time and becomes null as soon as a segment has no
    // match, which ends the walk with a null result. An empty path consumes no segment and yields
    // `from` itself.
    const SceneObject* cur = &from;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') {
        std::size_t slash = path.find('/', 1);
        // For "/Root/Child" the second slash is at 5, so the root name is the 4 characters "Root"
        // and the walk resumes at 6 with "Child".
        std::string_view rootName = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
        cur = nullptr;
        if (virel::Scene* scene = from.scene())
            for (const auto& r : scene->GetRootObjects())
                if (r->name() == rootName) {
                    // The first root with the name wins; later roots of the same name are not
                    // tried, even if the rest of the path would only match below them.
                    cur = r.get();
                    break;
                }
        if (!cur) return nullptr;
        if (slash == std::string_view::npos) return std::static_pointer_cast<SceneObject>(
            const_cast<SceneObject*>(cur)->shared_from_this());
        start = slash + 1;
    }
    // With `<=`, the end of the text counts as one last segment. After it `start` is size + 1 and
    // the loop stops; a trailing slash just gives an empty segment, which is skipped.
    while (cur && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Going above a root makes `cur` null, so a path with too many ".." segments resolves
            // to nothing instead of stopping at the root.
            cur = cur->ParentObject();
            continue;
        }
        const SceneObject* next = nullptr;
        for (virel::Transform* c : cur->transform().children())
            if (c->sceneObject().name() == part) {
                next = &c->sceneObject();
                break;
            }
        cur = next;
    }
    if (!cur) return nullptr;
    return std::static_pointer_cast<SceneObject>(const_cast<SceneObject*>(cur)->shared_from_this());
}

// The path ResolvePath reads back: relative below `from`, else from the root.
std::string PathTo(const SceneObject& from, const SceneObject& target) {
    // Collects the objects from the target upwards, so both branches below read the chain
    // backwards to write the outermost name first.
    std::vector<const SceneObject*> chain;
    for (const SceneObject* o = &target; o; o = o->ParentObject()) {
        // Meeting `from` on the way up means the target lies below it or is it. For a target Label
        // under Child under `from`, the chain is Label, Child and the result "Child/Label"; for
        // `from` itself the chain is empty and the result is ".".
        if (o == &from) {
            std::string p;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) p += (p.empty() ? "" : "/") + (*it)->name();
            return p.empty() ? "." : p;
        }
        chain.push_back(o);
    }
    // A path can only name objects of the scene that holds `from`, so a target in another scene
    // gets no path and WriteRecords leaves out its "sceneObject" key.
    if (from.scene() != target.scene()) return {};
    std::string p;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p += "/" + (*it)->name();
    return p;
}

// ---- scene-file form --------------------------------------------------------------

[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    // `where` is the position built up by the readers, such as scriptsToBind[0].fields[2].value,
    // so the message points at the exact entry.
    throw std::runtime_error("field \"" + where + "\": " + what);
}

// Lets a scene file write field values unquoted: the number 10 is stored as "10" and true as
// "true". Null, arrays and objects are refused.
std::string Text(const nlohmann::json& v, const std::string& where) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return v.dump();
    Bad(where, std::string("expected a string, found ") + v.type_name());
}

// Stricter than Text: only a JSON boolean passes, so the quoted string "true" is an error here.
bool Flag(const nlohmann::json& v, const std::string& where) {
    if (!v.is_boolean()) Bad(where, std::string("expected true or false, found ") + v.type_name());
    return v.get<bool>();
}

FieldType ReadFieldType(const nlohmann::json& v, const std::string& where) {
    // Accepts the enum's number or its name. 2 and "Bool" both give FieldType::Bool; 7, 2.0 and
    // "bool" all reach the error, since the range, the integer type and the letter case must
    // match.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= 6) return static_cast<FieldType>(n);
    } else if (v.is_string()) {
        for (std::size_t i = 0; i < std::size(kFieldTypeNames); ++i)
            if (v.get<std::string>() == kFieldTypeNames[i]) return static_cast<FieldType>(i);
    }
    Bad(where, "unknown field type " + v.dump() + " (Number, String, Bool, SceneObject, VirelComponent, "
                                                  "HotUpdateResource, NotSupported or 0..6)");
}

ClassField ReadField(const nlohmann::json& j, const std::string& where) {
    if (!j.is_object()) Bad(where, std::string("expected a field object, found ") + j.type_name());
    // Keys that are absent keep the defaults of ClassField, so a field without "fieldType" is a
    // Number.
    ClassField f;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        std::string at = where + "." + k;
        if (k == "fieldType") f.fieldType = ReadFieldType(*it, at);
        else if (k == "fieldName") f.fieldName = Text(*it, at);
        else if (k == "value") f.value = Text(*it, at);
        else if (k == "sceneObject") {
            // Null counts as no reference, the same as leaving the key out. An empty string is
            // refused, because ReferencedObject takes an empty path to mean that none was given.
            if (it->is_null()) continue;
            if (!it->is_string() || it->get<std::string>().empty())
                Bad(at, "expected a path from the ClassBind's object (\"Child/Label\", \"..\", \"/Root/Child\")");
            // Only the text is kept here. ReferencedObject looks the object up on first use.
            f.sceneObjectPath = it->get<std::string>();
        } else Bad(at, "unknown key (fieldType, fieldName, value, sceneObject)");
    }
    return f;
}

std::shared_ptr<ClassData> ReadRecord(const nlohmann::json& j, const std::string& where) {
    // A null record stays as an empty slot, so positions in the list are kept and WriteRecords can
    // write the null back.
    if (j.is_null()) return nullptr;
    if (!j.is_object()) Bad(where, std::string("expected a class record or null, found ") + j.type_name());
    auto d = std::make_shared<ClassData>();
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        std::string at = where + "." + k;
        if (k == "classNamespace") d->classNamespace = Text(*it, at);
        else if (k == "className") d->className = Text(*it, at);
        else if (k == "activeAfter") d->activeAfter = Flag(*it, at);
        else if (k == "requireBindFields") d->requireBindFields = Flag(*it, at);
        else if (k == "useConstructor") d->useConstructor = Flag(*it, at);
        else if (k == "fields") {
            // Fields are read in file order, which is also the order in which SetVal assigns them.
            if (!it->is_array()) Bad(at, std::string("expected an array, found ") + it->type_name());
            for (std::size_t i = 0; i < it->size(); ++i)
                d->fields.push_back(ReadField((*it)[i], at + "[" + std::to_string(i) + "]"));
        } else Bad(at, "unknown key (classNamespace, className, activeAfter, requireBindFields, useConstructor, fields)");
    }
    return d;
}

// ---- script members ------------------------------------------------------------------

// The record's script type: a class of the script assemblies.
ScriptType FindScriptType(Domain& domain, const std::string& fullName) {
    // Gives an empty type for an empty name, for an unknown class and for a class that exists
    // outside the script assemblies. Callers treat all three as a missing class.
    if (fullName.empty()) return {};
    ScriptType t = domain.FindType(fullName);
    return t && t.isScript() ? t : ScriptType();
}

// The record's adaptor: the last adaptor component of `object` whose script
// object's class is exactly `type`.
std::optional<Helper::AdaptorComponent> RecordAdaptor(const SceneObject& object, const ScriptType& type) {
    // The loop runs to the end so that a later match replaces an earlier one. Adaptors without a
    // script object are skipped before their class is read, and an instance of a subclass does not
    // match because the class pointers must be equal.
    std::optional<Helper::AdaptorComponent> found;
    for (auto& a : Helper::AdaptorComponentsOf(object))
        if (!a.script().IsNull() && mono_object_get_class(a.script().get()) == type.raw()) found = a;
    return found;
}

}  // namespace

std::string_view FieldTypeName(FieldType type) {
    // The cast to an unsigned type makes a negative value such as -1 very large, so one comparison
    // covers both ends of the range.
    auto i = static_cast<std::size_t>(type);
    return i < std::size(kFieldTypeNames) ? kFieldTypeNames[i] : kFieldTypeNames[6];
}

std::string ClassData::FullName() const {
    return classNamespace.empty() ? className : classNamespace + "." + className;
}

// ---- the component ---------------------------------------------------------------------

ClassBind::ClassBind() : scriptsToBind(1) {}

namespace {

void ReadRecords(ClassBind& c, const nlohmann::json& v) {
    if (!v.is_array()) Bad("scriptsToBind", std::string("expected an array, found ") + v.type_name());
    // Built in a local list first: if any record is malformed the exception leaves the component's
    // current records as they were.
    std::vector<std::shared_ptr<ClassData>> records;
    for (std::size_t i = 0; i < v.size(); ++i)
        records.push_back(ReadRecord(v[i], "scriptsToBind[" + std::to_string(i) + "]"));
    c.scriptsToBind = std::move(records);
}

nlohmann::json WriteRecords(const ClassBind& c) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& d : c.scriptsToBind) {
        // Empty slots are written as null so that the list keeps its length and order.
        if (!d) {
            records.push_back(nullptr);
            continue;
        }
        nlohmann::json list = nlohmann::json::array();
        for (const ClassField& f : d->fields) {
            nlohmann::json jf = {{"fieldType", FieldTypeName(f.fieldType)}, {"fieldName", f.fieldName}, {"value", f.value}};
            // The path from the scene file is written back unchanged. Only a reference set
            // directly in code, with no stored path, has one worked out from the live object,
            // which needs this component to still be attached to its own object.
            std::string path = f.sceneObjectPath;
            if (path.empty())
                if (auto o = f.sceneObject.lock(); virel::Alive(o) && !c.IsDestroyed()) path = PathTo(c.sceneObject(), *o);
            if (!path.empty()) jf["sceneObject"] = path;
            list.push_back(std::move(jf));
        }
        // Added, BoundData and Activated are left out, so records read back start unprocessed.
        records.push_back({{"classNamespace", d->classNamespace},
                           {"className", d->className},
                           {"activeAfter", d->activeAfter},
                           {"requireBindFields", d->requireBindFields},
                           {"useConstructor", d->useConstructor},
                           {"fields", std::move(list)}});
    }
    return records;
}

void CopyRecords(ClassBind& c, const ClassBind& s) {
    // Each record is copied into a new ClassData. Sharing the pointers would let binding one
    // component set the flags of the other.
    c.scriptsToBind.clear();
    for (const auto& d : s.scriptsToBind) {
        if (!d) {
            c.scriptsToBind.push_back(nullptr);
            continue;
        }
        // The stored form only: the clone's records start unprocessed.
        auto copy = std::make_shared<ClassData>(*d);
        // With the flags cleared, the binding manager runs all three operations on the clone even
        // if the source has already been bound.
        copy->Added = copy->BoundData = copy->Activated = false;
        // Resolving through the source turns its stored path into an object that RemapReferences
        // can then map. If nothing is found the reference stays unset, and the copied path can
        // still be resolved from the clone's own object.
        for (std::size_t i = 0; i < copy->fields.size(); ++i)
            copy->fields[i].sceneObject = s.ReferencedObject(d->fields[i]);  // remapped into the clone afterwards
        c.scriptsToBind.push_back(std::move(copy));
    }
}

}  // namespace

const virel::FieldTable* ClassBind::Fields() const {
    // One table serves all ClassBind components. Its three callbacks read, write and clone the
    // records, and each casts the component it gets back to ClassBind.
    static const virel::FieldTable table{
        nullptr,
        {virel::FieldEntry{"scriptsToBind",
                           [](virel::Component& c, const nlohmann::json& v, const virel::FieldReading&) {
                               ReadRecords(static_cast<ClassBind&>(c), v);
                           },
                           [](const virel::Component& c, nlohmann::json& fields) {
                               fields["scriptsToBind"] = WriteRecords(static_cast<const ClassBind&>(c));
                           },
                           [](virel::Component& c, const virel::Component& s) {
                               CopyRecords(static_cast<ClassBind&>(c), static_cast<const ClassBind&>(s));
                           }}
             .Kind("a list of class records: className, activeAfter, requireBindFields, fields (docs/binding.md)")
             .About("The script classes bound onto this object, each with its field values.")}};
    return &table;
}

void ClassBind::RemapReferences(const virel::CloneMap& map) {
    // Runs after CopyRecords, when the clone's fields still point at the objects the source refers
    // to. Empty slots and unset references are passed over.
    for (const auto& d : scriptsToBind)
        if (d)
            for (ClassField& f : d->fields)
                if (auto o = f.sceneObject.lock()) f.sceneObject = map.Map(o);
}

Ref<SceneObject> ClassBind::ReferencedObject(ClassField& field) const {
    // A live object wins over the path, so a reference set in code is not replaced by what the
    // scene file says.
    if (auto o = field.sceneObject.lock(); virel::Alive(o)) return o;
    if (field.sceneObject.expired() && !field.sceneObjectPath.empty() && !IsDestroyed()) {
        // Resolved once; a reference whose object is gone later stays unset.
        if (auto o = ResolvePath(sceneObject(), field.sceneObjectPath)) {
            // Caching the result here is why the field is taken by non-const reference although
            // the method is const.
            field.sceneObject = o;
            return o;
        }
    }
    return nullptr;
}

void ClassBind::Remove() {
    // Active calls this for each record, so a component with three records gets here up to three
    // times; the check keeps it from being destroyed again.
    if (!IsDestroyed() && !IsDestroyPending()) virel::Object::Destroy(shared_from_this());
}

Ref<SceneObject> ClassBind::FindSubSceneObject(const ClassField& field) {
    const std::string& value = field.value;
    // Splits at the first slash only: "Canvas/Panel/Title" looks up the object "Canvas" and then
    // "Panel/Title" below its transform. A value without a slash goes straight to the error line,
    // since FindSceneObjectFor has already tried it as a whole name.
    std::size_t slash = value.find('/');
    if (slash != std::string::npos) {
        if (auto root = SceneObject::Find(value.substr(0, slash)))
            if (virel::Transform* t = root->transform().Find(std::string_view(value).substr(slash + 1)))
                return t->sceneObjectRef();
    }
    Log::PrintErrorText(Prefix(sceneObject().name()) + value + "对象被隐藏或不存在，无法获取，已跳过");
    return nullptr;
}

// ---- AddClass -----------------------------------------------------------------------------

std::optional<std::string> ClassBind::AddClass(ClassData& classData) {
    const std::string fullName = classData.FullName();
    const std::string name = sceneObject().name();
    // The local shared pointer keeps the domain alive for the whole call, even while a script
    // constructor runs.
    std::shared_ptr<Domain> domain = InitQuillan::Appdomain;
    ScriptType type = domain ? FindScriptType(*domain, fullName) : ScriptType();
    if (!type) {
        // Clones made together carry the same record: one line per class and frame.
        static std::map<std::string, std::pair<std::int64_t, std::uint64_t>> reported;
        // The domain's id is part of the key, so a class still missing after the domain is
        // replaced is reported again even within the same frame. Five clones failing in frame 100
        // give one line; a failure in frame 101 gives another.
        auto key = std::make_pair(virel::Time::frameCount(), domain ? domain->id() : 0);
        auto it = reported.find(fullName);
        if (it == reported.end() || it->second != key) {
            reported[fullName] = key;
            Log::PrintErrorText(Prefix(name) + fullName + "不存在，已跳过");
        }
        // Added stays false here. SetVal and Active look the type up again and quietly do nothing
        // with it, so the miss is not reported by them too.
        return std::nullopt;
    }

    ScriptType qbehaviour = domain->FindType("Quillan.Core.QBehaviour");
    // Both tests ask for a strict subclass: a record naming the base class itself does not count.
    const bool isQBehaviour = qbehaviour && !(type == qbehaviour) && type.DerivesFrom(qbehaviour);
    ScriptType behaviour = domain->FindType("Virel.VirelBehaviour");
    const bool isBehaviour = behaviour && !(type == behaviour) && type.DerivesFrom(behaviour);
    ScriptType base = type.baseType();
    // True only when the direct base is a host class other than System.Object. A script class
    // whose parent is another script class gets the general adaptor below, whatever lies further
    // up.
    const bool adaptorBase = base && !base.isScript() && base.fullName() != "System.Object";

    // A behaviour's constructor runs once its adaptor carries it (below), so
    // that it can reach its scene object.
    ScriptObject instance = type.New(classData.useConstructor && !isBehaviour);
    // Does nothing for classes that are not behaviours, since New has already run their
    // constructor. For behaviours it calls the parameterless constructor the class itself
    // declares, if there is one.
    auto runConstructor = [&] {
        if (classData.useConstructor && isBehaviour)
            if (ScriptMethod ctor = type.FindDeclaredMethod(".ctor", 0)) ctor.InvokeRaw(instance.get(), nullptr);
    };

    Ref<SceneObject> self = sceneObjectRef();
    // Some host base classes have an adaptor component of their own. When none is registered for
    // this base, or it gives no component, the code falls through to the general adaptor.
    if (isBehaviour && adaptorBase && base.fullName() != VirelBehaviourAdapter().BaseTypeName())
        if (const auto* add = Helper::AdaptorComponentTypes::Find(base.fullName()))
            if (Ref<virel::Component> component = (*add)(*self)) {
                // Kept disabled until Active enables it, so that the field values can be assigned
                // first.
                if (auto* b = dynamic_cast<virel::Behaviour*>(component.get())) b->setEnabled(false);
                if (auto* carrier = dynamic_cast<Helper::ScriptCarrier*>(component.get()))
                    carrier->SetCarried(domain, instance);
                // Set before the constructor runs: if that throws, the adaptor already exists, and
                // a later pass must not create a second one for the same record.
                classData.Added = true;
                runConstructor();
                return std::nullopt;
            }

    // The engine wakes the new adaptor at once; it carries nothing yet, so
    // that does nothing.
    auto adaptor = self->AddComponent<VirelBehaviourAdapter::Adaptor>();
    // Disabled before the script object is attached, so the adaptor holds a script but stays off
    // until Active, or the script itself, enables it.
    adaptor->setEnabled(false);
    adaptor->SetInstance(domain, instance);
    adaptor->isVirelBehaviour = isBehaviour;
    // Marked ahead of the script code below for the same reason as in the branch above.
    classData.Added = true;

    if (isQBehaviour) {
        adaptor->isQBehaviour = true;
        // Gives the script its own scene object, wrapped as a script-side object of this domain. A
        // class without the field is simply left alone.
        if (ScriptField f = ScriptMembers::FindField(type, "_sceneObject"))
            f.SetObject(instance.get(), Interp::HostObjects::Wrap(*domain, self));
        if (ScriptField id = ScriptMembers::FindField(type, "_instanceID")) {
            ScriptObject v = id.Get(instance.get());
            return v.IsNull() ? std::string() : v.ToString();
        }
    }
    runConstructor();
    return std::nullopt;
}

// ---- SetVal ---------------------------------------------------------------------------------

void ClassBind::SetVal(ClassData& classData) {
    // Needs AddClass to have run: the script object is reached only through its adaptor, and with
    // no type or no adaptor this returns without a message.
    const std::string fullName = classData.FullName();
    std::shared_ptr<Domain> domain = InitQuillan::Appdomain;
    ScriptType type = domain ? FindScriptType(*domain, fullName) : ScriptType();
    if (!type) return;
    auto adaptor = RecordAdaptor(sceneObject(), type);
    if (!adaptor) return;
    if (!classData.requireBindFields) return;

    const std::string where = Prefix(sceneObject().name()) + fullName;
    ScriptObject target = adaptor->script();
    // Cleared so that the flag reflects this run over the fields alone.
    classData.BoundData = false;
    // Each field stands on its own: a failed conversion or assignment is logged and the loop goes
    // on with the next one.
    for (ClassField& field : classData.fields) {
        ScriptMembers::Target member = ScriptMembers::FindTarget(type, field.fieldName);
        std::optional<MonoObject*> value;
        try {
            value = FieldValueKinds::Of(FieldValueContext{*this, *domain, member, where}, field);
        } catch (const std::exception& e) {
            Log::PrintErrorText(where + "." + field.fieldName + "获取值" + field.value + "出错：" +
                                ScriptValues::Reason(e) + "，已跳过");
            continue;
        }
        // An empty optional means there is nothing to assign. An optional that holds a null object
        // is a value, and goes on to Assign as null.
        if (!value) {
            if (!member && field.fieldType == FieldType::Number)
                Log::PrintErrorText(where + "不存在" + field.fieldName + "，已跳过");
            continue;
        }
        // Set once a value has been obtained, before the member is checked and assigned. It is
        // this flag that spares the record the warning in Active.
        classData.BoundData = true;
        if (!member) {
            Log::PrintErrorText(where + "不存在" + field.fieldName + "，已跳过");
            continue;
        }
        try {
            ScriptMembers::Assign(*domain, member, target.get(), *value);
        } catch (const std::exception& e) {
            Log::PrintErrorText(where + "." + field.fieldName + "赋值出错：" + ScriptValues::Reason(e) + "，已跳过");
        }
    }
}

Ref<SceneObject> ClassBind::FindSceneObjectFor(ClassField& field) {
    // Tries the most specific source first: the direct reference, then "${this}", then the whole
    // value as a name, and last the value split at its first slash. Only that last step logs, so
    // the earlier misses stay silent.
    if (auto o = ReferencedObject(field)) return o;
    if (field.value == "${this}") return sceneObjectRef();
    if (!field.value.empty())
        if (auto o = SceneObject::Find(field.value)) return o;
    return FindSubSceneObject(field);
}

// ---- Active -----------------------------------------------------------------------------------

void ClassBind::Active(ClassData& classData) {
    // Looks the adaptor up again by class, as SetVal does. Without an adaptor, or with activeAfter
    // off, nothing is enabled and Activated stays false, but the component is still removed at the
    // end.
    const std::string fullName = classData.FullName();
    std::shared_ptr<Domain> domain = InitQuillan::Appdomain;
    ScriptType type = domain ? FindScriptType(*domain, fullName) : ScriptType();
    auto adaptor = type ? RecordAdaptor(sceneObject(), type) : std::nullopt;
    if (adaptor && classData.activeAfter) {
        // Only a warning: the object is activated anyway, though its script may meet fields that
        // were never set. A record that asks for no values, or lists none, is not warned about.
        if (!classData.BoundData && classData.requireBindFields && !classData.fields.empty())
            Log::PrintErrorText(Prefix(sceneObject().name()) + fullName +
                                "没有成功绑定数据，自动激活成功，但可能会抛出空异常！");
        virel::Component* component = adaptor->component.get();
        // Enabled before Awake is run, so the script's Awake already sees an enabled component.
        if (auto* b = dynamic_cast<virel::Behaviour*>(component)) b->setEnabled(true);
        if (auto* behaviourAdaptor = dynamic_cast<VirelBehaviourAdapter::Adaptor*>(component)) {
            // Its awake routine waits for the object to be active, then runs
            // the script's Awake and its enable callback.
            behaviourAdaptor->Awake();
        } else if (ScriptMethod awake = type.FindDeclaredMethod("Awake", 0)) {
            // An adaptor made for a specific host base is not a VirelBehaviourAdapter, so the
            // script's own parameterless Awake is called directly. A class that declares none is
            // logged but still counts as activated.
            awake.InvokeRaw(adaptor->script().get(), nullptr);
        } else {
            Log::PrintErrorText(fullName + "不包含Awake方法，无法激活，已跳过");
        }
        classData.Activated = true;
    }
    // Reached with or without activation, because the component only carries the records and the
    // script object lives on in its adaptor.
    Remove();
}

// Registers the type under the same text that TypeName returns.
void RegisterClassBindComponents() { virel::ComponentRegistry::Register<ClassBind>("ClassBind"); }

}  // namespace Quillan::Core
