#pragma once
// A test script assembly (built by mcs) loaded into a fresh script domain,
// with the program's whole interpreter registration unless asked otherwise.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "scripting/startup/LoadInterpreter.h"
#include "scripting/glue/GeneratedBindings.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Stream.h"

namespace quillan_test {

inline std::shared_ptr<Quillan::Interp::Domain> LoadScriptDomain(const std::string& name, const std::string& dll,
                                                                 bool registration = true) {
    Quillan::Managed::RegisterLinkedHostBindings();
    Quillan::Core::ScriptRuntime::Initialize();
    auto domain = Quillan::Interp::Domain::Create(name);
    std::ifstream in(dll, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Quillan::Interp::MemoryInputStream image(std::move(bytes));
    domain->LoadAssembly(image);
    if (registration) Quillan::Core::LoadInterpreter::InitializeInterpreter(*domain);
    return domain;
}

}  // namespace quillan_test
