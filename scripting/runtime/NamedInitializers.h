#pragma once
// Registration operations found by their full name at run time. A piece that
// may or may not be linked into a program (the generated host bindings) is
// announced here by the program's start-up; the registration looks it up by
// name and runs it when present.

#include <string>
#include <string_view>

namespace Quillan::Interp {

class Domain;
using DomainInitializer = void (*)(Domain& domain);

class NamedInitializers {
public:
    // Returns true so it can initialise a static flag.
    static bool Add(std::string name, DomainInitializer initializer);
    // Null when nothing of that name is linked in.
    static DomainInitializer Find(std::string_view name);
};

}  // namespace Quillan::Interp
