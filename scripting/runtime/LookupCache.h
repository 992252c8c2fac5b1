#pragma once
// Lookups that a bound call would otherwise repeat on every call: a script
// class by full name in a domain, a field by name up a class's bases. The
// answers are kept per thread (no lock on the call path) and dropped whenever
// a domain is created or destroyed, so a class pointer of an unloaded domain
// is never handed out again.

#include <string_view>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;

// The class of `fullName` in `domain` (as Domain::FindType finds it); null when absent.
MonoClass* CachedClass(const Domain& domain, std::string_view fullName);

// The first field named `name` in `k` or its bases; null when none. `name`
// must outlive the process (a literal).
MonoClassField* CachedFieldUp(MonoClass* k, const char* name);

}  // namespace Quillan::Interp
