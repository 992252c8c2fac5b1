// Script code drives the real Socket.IO component against the real peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "interp/ScriptException.h"
#include "tests/peer/PeerProcess.h"
#include "tests/scriptbind/Scripts.h"

namespace {

using namespace std::chrono_literals;
using Quillan::Interp::Domain;
using Quillan::Testing::PeerProcess;

class NetBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        virel::Runtime::Reset();
        domain = scriptbind_test::LoadScripts();
    }
    void TearDown() override { virel::Runtime::Reset(); }

    Quillan::Interp::ScriptObject Call(const char* method, const std::string* text = nullptr) {
        if (!text) return domain->InvokeStatic("BindTests.NetScripts", method);
        void* args[] = {domain->NewString(*text)};
        return domain->InvokeStatic("BindTests.NetScripts", method, args);
    }
    Quillan::Interp::ScriptObject Call(const char* method, const std::string& text) { return Call(method, &text); }
    void Emit(const std::string& ev, const std::string& json) {
        void* args[] = {domain->NewString(ev), domain->NewString(json)};
        domain->InvokeStatic("BindTests.NetScripts", "Emit", args);
    }
    std::string Seen() { return Call("Seen").As<std::string>(); }
    // Steps frames until the script has seen `fragment` (bounded).
    bool StepUntilSeen(const std::string& fragment, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Seen().find(fragment) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            virel::Runtime::StepFor(0.016);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::shared_ptr<Domain> domain;
};

TEST_F(NetBindingTest, ConnectEmitWithAckOffAndClose) {
    PeerProcess peer;
    Call("Start", peer.Url());
    ASSERT_TRUE(StepUntilSeen("connect=")) << Seen();
    EXPECT_TRUE(domain->InvokeStatic("BindTests.NetScripts", "Connected").As<bool>());

    // The peer answers an acknowledged emit with its data, and echoes a plain
    // one back as an event.
    Call("EmitWithAck");
    ASSERT_TRUE(StepUntilSeen("ack=")) << Seen();
    EXPECT_NE(Seen().find(R"(ack=[{"n":1}])"), std::string::npos) << Seen();
    EXPECT_FALSE(Call("Sid").As<std::string>().empty());
    Emit("echo", R"({"n":2,"s":"\"q\""})");
    ASSERT_TRUE(StepUntilSeen(R"(echo={"n":2,"s":"\"q\""})")) << Seen();
    EXPECT_EQ(Seen().find("another sender"), std::string::npos) << Seen();

    // A handler that throws does not keep the event from the next one; the
    // failure is reported from the main thread's synchronisation context.
    virel::LogCapture log;
    Emit("echo", R"("boom")");
    ASSERT_TRUE(StepUntilSeen(R"(echo="boom")")) << Seen();
    virel::Runtime::StepFor(0.016);
    EXPECT_TRUE(log.Contains("InvalidOperationException: boom"));

    // Invalid JSON text is refused in the script; nothing is sent.
    EXPECT_THROW(Call("EmitBad"), Quillan::Interp::ScriptException);

    // After Off (with a fresh delegate of the same method) echoes reach no handler.
    Call("OffEcho");
    Emit("echo", R"("after off")");
    ASSERT_TRUE(StepUntilSeen(R"(late echo="after off")")) << Seen();
    EXPECT_EQ(Seen().find(R"(|echo="after off")"), std::string::npos) << Seen();

    Call("Close");
    EXPECT_FALSE(domain->InvokeStatic("BindTests.NetScripts", "Connected").As<bool>());
}

}  // namespace
