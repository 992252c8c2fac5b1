// A program built without the generated host bindings starts and runs with
// the manual registrations alone.

#define QUILLAN_WITHOUT_GENERATED_BINDINGS_TEST 1
#include "Fixture.h"
#include "scripting/runtime/NamedInitializers.h"

using namespace scripthost_test;

namespace {

class WithoutGenerated : public HostTest {};

TEST_F(WithoutGenerated, StartsAndRunsOnTheManualRegistrations) {
    EXPECT_EQ(Quillan::Interp::NamedInitializers::Find("Quillan.Generated.HostBindings"), nullptr);
    LoadResource();
    ASSERT_TRUE(InitQuillan::Success);
    auto& d = *InitQuillan::Appdomain;
    // The binders and the serialisers registered their own members.
    EXPECT_EQ(d.InvokeStatic("HotUpdateScripts.Program", "VectorMath").As<std::string>(), "8 11 2|5|0|-1|True|14");
    EXPECT_NE(d.InvokeStatic("HotUpdateScripts.Program", "HolderJson").As<std::string>().find("\"score\":\"5\""),
              std::string::npos);
    // A member only the generated bindings cover is reported to the script.
    try {
        d.InvokeStatic("HotUpdateScripts.Program", "Now");
        ADD_FAILURE() << "an unbound member ran";
    } catch (const Quillan::Interp::ScriptException& e) {
        EXPECT_EQ(e.typeName(), "System.NotSupportedException");
    }
}

}  // namespace
