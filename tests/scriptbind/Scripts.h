#pragma once
// The test scripts loaded into a fresh domain with the full registration.

#include <memory>

#include "tests/support/ScriptDomain.h"

namespace scriptbind_test {

inline std::shared_ptr<Quillan::Interp::Domain> LoadScripts() {
    return quillan_test::LoadScriptDomain("BindTests", QUILLAN_BINARY_DIR "/tests/scriptbind/BindTests.dll");
}

}  // namespace scriptbind_test
