#pragma once
// The program's cross-binding adaptor classes, in order: the framework's own
// (listed in ProgramAdaptors.cpp), then any a program adds with Add (or with
// QUILLAN_CROSS_BINDING_ADAPTOR in a source file the program itself links);
// the registration creates one instance of each per domain.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripting/runtime/Registrations.h"

namespace Quillan::Helper {

struct ProgramAdaptor {
    std::string name;
    std::function<std::shared_ptr<Quillan::Interp::CrossBindingAdaptor>()> create;
};

class ProgramAdaptors {
public:
    static bool Add(std::string name, std::function<std::shared_ptr<Quillan::Interp::CrossBindingAdaptor>()> create);
    static const std::vector<ProgramAdaptor>& All();
};

}  // namespace Quillan::Helper

#define QUILLAN_CROSS_BINDING_ADAPTOR(Type)                                                   \
    static const bool quillan_adaptor_##Type = ::Quillan::Helper::ProgramAdaptors::Add(      \
        #Type, [] { return std::static_pointer_cast<::Quillan::Interp::CrossBindingAdaptor>( \
                        std::make_shared<Type>()); })
