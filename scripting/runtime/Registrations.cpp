/*
 * Stores the adaptors, delegate signatures, converters and value-type binders given to a domain,
 * and answers lookups on them. Adaptors are searched in order of registration, while converters
 * and binders are found by type name. Duplicates differ by kind: a repeated signature is ignored,
 * a new converter replaces the old one, and a second binder is refused.
 */
#include "scripting/runtime/Registrations.h"

#include <algorithm>

#include "scripting/runtime/Domain.h"

namespace Quillan::Interp {

void Registrations::RegisterCrossBindingAdaptor(std::shared_ptr<CrossBindingAdaptor> adaptor) {
    adaptors_.push_back(std::move(adaptor));
}

CrossBindingAdaptor* Registrations::FindAdaptor(const ScriptType& type) const {
    if (!type) return nullptr;
    for (const auto& a : adaptors_) {
        std::string base = a->BaseTypeName();
        if (!base.empty()) {
            // Adaptors hold only type names, so each is resolved in the domain of `type` at every
            // lookup. A name that domain does not know is skipped.
            ScriptType b = type.domain()->FindType(base);
            if (b && type.DerivesFrom(b)) return a.get();
        }
        for (const auto& i : a->InterfaceNames()) {
            ScriptType b = type.domain()->FindType(i);
            if (b && type.DerivesFrom(b)) return a.get();
        }
    }
    return nullptr;
}

void Registrations::RegisterMethodDelegate(DelegateSignature s) {
    if (std::find(methods_.begin(), methods_.end(), s) == methods_.end()) methods_.push_back(std::move(s));
}

void Registrations::RegisterFunctionDelegate(DelegateSignature s) {
    if (std::find(functions_.begin(), functions_.end(), s) == functions_.end()) functions_.push_back(std::move(s));
}

void Registrations::RegisterDelegateConvertor(std::string type, DelegateConverter converter) {
    converters_[std::move(type)] = std::move(converter);
}

const DelegateConverter* Registrations::FindConvertor(const std::string& type) const {
    auto it = converters_.find(type);
    return it == converters_.end() ? nullptr : &it->second;
}

bool Registrations::RegisterValueTypeBinder(Domain& domain, std::shared_ptr<ValueTypeBinder> binder) {
    std::string name = binder->TypeName();
    if (binders_.count(name)) return false;
    // Stored before its callback runs, so FindValueTypeBinder already finds it there and a nested
    // registration for the same type returns false.
    binders_[name] = binder;
    binder->RegisterValueTypeBinder(domain);
    return true;
}

ValueTypeBinder* Registrations::FindValueTypeBinder(const std::string& typeName) const {
    auto it = binders_.find(typeName);
    return it == binders_.end() ? nullptr : it->second.get();
}

}  // namespace Quillan::Interp
