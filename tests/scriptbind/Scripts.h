#pragma once
// The test scripts loaded into a fresh domain with the full registration.

#include <fstream>
#include <iterator>
#include <memory>

#include "host/LoadInterpreter.h"
#include "host/ScriptRuntime.h"
#include "interp/Domain.h"
#include "interp/Stream.h"

namespace scriptbind_test {

inline std::shared_ptr<Quillan::Interp::Domain> LoadScripts() {
    Quillan::Core::ScriptRuntime::Initialize();
    auto domain = Quillan::Interp::Domain::Create("BindTests");
    std::ifstream in(QUILLAN_BINARY_DIR "/tests/scriptbind/BindTests.dll", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Quillan::Interp::MemoryInputStream image(std::move(bytes));
    domain->LoadAssembly(image);
    Quillan::Core::LoadInterpreter::InitializeInterpreter(*domain);
    return domain;
}

}  // namespace scriptbind_test
