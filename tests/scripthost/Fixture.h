/*
 * A test begins with reset engine and start-up statics and a keyed InitQuillan component;
 * LoadResource then installs an encrypted assembly behind the loadAsset seam and runs Load. Events
 * and ClearEvents call into the script domain, so they need a successful Load first. The seams,
 * the domain and the success flag are static members of InitQuillan, shared by all tests in the
 * process, which is why ResetStatics runs both before and after each test.
 */
#pragma once
// A fresh engine world and start-up component per test, with the test
// script assembly handed in as the text resource.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/Log.h"
#include "scripting/glue/GeneratedBindings.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

namespace scripthost_test {

inline const std::string kDir = QUILLAN_BINARY_DIR "/tests/scripthost/";
inline const std::string kTestKey = "quillan_test_key";

// A file that cannot be opened gives an empty vector and no error, so callers check for emptiness.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Hands `bytes` to the start-up as the resource; counts loads and releases.
struct Resource {
    // The loader reads this pointer when it is called, so the bytes can be replaced after Install.
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    int loads = 0, releases = 0;
    void Install() {
        InitQuillan::seams.runtimeMode = [] { return true; };
        // The lambda keeps a pointer to this Resource, so it must not be called once the Resource
        // is gone.
        InitQuillan::seams.loadAsset = [this](std::string_view path) {
            ++loads;
            EXPECT_EQ(path, "HotUpdateScripts.bytes");
            return TextAssetRequest{std::nullopt, bytes, [this] { ++releases; }};
        };
    }
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(QUILLAN_HAVE_GENERATED_BINDINGS) && !defined(QUILLAN_WITHOUT_GENERATED_BINDINGS_TEST)
        GTEST_SKIP() << "this build leaves the generated host bindings out (QUILLAN_GENERATED_BINDINGS=OFF)";
#endif
        Quillan::Managed::RegisterLinkedHostBindings();
        virel::Runtime::Reset();
        InitQuillan::ResetStatics();
        holder = virel::SceneObject::Create("Init");
        init = holder->AddComponent<InitQuillan>();
        init->key = kTestKey;
    }
    void TearDown() override { InitQuillan::ResetStatics(); }

    // Loads the assembly encrypted under `which` ("test" or "default").
    void LoadResource(const std::string& which = "test") {
        resource.bytes = std::make_shared<std::vector<std::uint8_t>>(ReadFile(kDir + "HotUpdateScripts." + which + ".bytes"));
        // An empty result here means that the encrypted file is absent or empty.
        ASSERT_FALSE(resource.bytes->empty());
        resource.Install();
        init->Load();
    }
    std::string Events() {
        return InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "Events").As<std::string>();
    }
    void ClearEvents() { InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "ClearEvents"); }

    virel::LogCapture log;
    virel::Ref<virel::SceneObject> holder;
    virel::Ref<InitQuillan> init;
    Resource resource;
};

}  // namespace scripthost_test
