// The one install of the seams between the layers: a seam left unset is
// named on the first frame, once.

#include <gtest/gtest.h>

#include "core/Localization.h"
#include "crypto/StreamLog.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "program/ProgramServices.h"

using Quillan::Program::InstallProgramServices;
using Quillan::Program::ProgramServices;
using Quillan::Program::UnsetSeams;

namespace {

// Starts a test with a fresh engine and ends it with the seams, the stream log route and the table
// source unset, because these are shared by the process.
class ProgramServicesTest : public ::testing::Test {
protected:
    void SetUp() override { virel::Runtime::Reset(); }
    void TearDown() override {
        // What a test of a lower layer finds: nothing installed.
        pravel::Updater::seams() = {};
        InitQuillan::ResetStatics();
        pravel::handOverSeams() = {};
        Quillan::Core::SetStreamErrorLog(nullptr);
        Quillan::Core::Localization::SetTableSource({});
        virel::Runtime::Reset();
    }
};

TEST_F(ProgramServicesTest, TheStandardServicesFillEverySeam) {
    virel::LogCapture log;
    InstallProgramServices(ProgramServices::Standard());
    EXPECT_EQ(UnsetSeams(), std::vector<std::string>{});
    // The check for unset seams runs with the first frame, so the count is taken only after a
    // step.
    virel::Runtime::StepFor(0);
    EXPECT_EQ(log.Count("program service"), 0u);
}

TEST_F(ProgramServicesTest, AnUnsetSeamIsNamedOnTheFirstFrameOnce) {
    virel::LogCapture log;
    auto services = ProgramServices::Standard();
    services.startup.loadAsset = nullptr;
    services.updater.assetsClear = nullptr;
    services.streamErrorLog = nullptr;
    // Left off on purpose: not reported.
    services.updater.loadGameScene = nullptr;
    // Named here, a seam may stay null without a warning.
    services.leftUnset.push_back("updater.loadGameScene");
    InstallProgramServices(std::move(services));
    // One forgotten after the install counts too.
    pravel::handOverSeams().classBindMgrInstantiate = nullptr;
    EXPECT_EQ(log.Count("program service"), 0u);  // not before the first frame

    virel::Runtime::StepFor(0);
    std::vector<std::string> warned;
    for (const auto& line : log.Lines())
        if (line.text.find("program service ") != std::string::npos) {
            EXPECT_EQ(line.level, virel::LogLevel::Warning) << line.text;
            warned.push_back(line.text);
        }
    // The order is the check's own, updater before startup before handOver before streamErrorLog,
    // not the order of clearing above, where startup came first. loadGameScene is absent because
    // it was declared as left unset.
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "program service updater.assetsClear is not installed: what uses it does nothing",
                          "program service startup.loadAsset is not installed: what uses it does nothing",
                          "program service handOver.classBindMgrInstantiate is not installed: what uses it does nothing",
                          "program service streamErrorLog is not installed: what uses it does nothing",
                      }));
    // Two more frames must add nothing to the four warnings.
    virel::Runtime::StepFor(0);
    virel::Runtime::StepFor(0);
    EXPECT_EQ(log.Count("program service"), 4u);
}

}  // namespace
