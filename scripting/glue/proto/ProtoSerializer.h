#pragma once
// Protocol Buffers deserialisation of script types: libprotobuf's wire-format
// reader drives the fields of a script class, each marked with
// [Quillan.Proto.ProtoMember(tag)]. Supported field types: bool, int, uint,
// long, ulong (varint), float (fixed32), double (fixed64), string, byte[],
// enums, nested script messages, and List<T> / T[] of these (repeated,
// packed or not). Unknown fields are skipped.

#include <cstdint>
#include <vector>

#include "scripting/runtime/Domain.h"

namespace Quillan::Core {

class ProtoSerializer {
public:
    // Raises ScriptException "System.IO.IOException" on malformed input.
    static MonoObject* Deserialize(Quillan::Interp::Domain& domain, MonoClass* type,
                                   const std::vector<std::uint8_t>& data);
    // The serialiser's redirections of its script entry points.
    static void RegisterRedirections(Quillan::Interp::Domain& domain);
};

}  // namespace Quillan::Core
