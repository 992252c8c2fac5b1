// Script code drives the real Socket.IO component against the real peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "net/SocketIOComponent.h"
#include "scripting/runtime/ScriptException.h"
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

TEST_F(NetBindingTest, SettingsAnyListenerAndAsynchronousSends) {
    PeerProcess peer;
    Call("StartWithConfig", peer.Url());
    // The connect event goes by the configured name; the send before the
    // connection was up completed with false, on the main thread.
    ASSERT_TRUE(StepUntilSeen("up=")) << Seen();
    EXPECT_NE(Seen().find("early=False@main"), std::string::npos) << Seen();
    EXPECT_NE(Seen().find("any up"), std::string::npos) << Seen();
    EXPECT_EQ(Seen().find("another sender"), std::string::npos) << Seen();
    EXPECT_TRUE(Call("SocketConnected").As<bool>());
    // A frame size above 2^32 set by the script is the component's own, whole.
    auto object = virel::SceneObject::Find("Socket");
    ASSERT_TRUE(object);
    auto component = object->GetComponent<Quillan::Net::SocketIOComponent>();
    ASSERT_TRUE(component);
    EXPECT_EQ(component->config.maxFrameSize, 5'000'000'000LL);
    // The newer settings reach the component; the kept emit is answered, the
    // one over the buffer's bound fails with the reason.
    EXPECT_NE(Seen().find("buffered=1 pending=2"), std::string::npos) << Seen();
    ASSERT_TRUE(StepUntilSeen("kept answered [\"kept\"]")) << Seen();
    EXPECT_NE(Seen().find("over failed: not connected and the emit buffer is full (1)"), std::string::npos) << Seen();

    Call("EmitAckNoData");
    ASSERT_TRUE(StepUntilSeen("ack0=")) << Seen();
    EXPECT_NE(Seen().find("ack0=[]@main"), std::string::npos) << Seen();

    // Completion callbacks and acknowledgements of asynchronous sends run on
    // the main thread.
    Call("EmitWithCompletion");
    ASSERT_TRUE(StepUntilSeen("sent3=")) << Seen();
    ASSERT_TRUE(StepUntilSeen("sent5=")) << Seen();
    ASSERT_TRUE(StepUntilSeen("sent6=")) << Seen();
    ASSERT_TRUE(StepUntilSeen("ack5=")) << Seen();
    for (const char* line : {"sent3=True@main", "sent5=True@main", "sent6=True@main", R"(ack5=[{"n":5}]@main)"})
        EXPECT_NE(Seen().find(line), std::string::npos) << line << " in " << Seen();
    ASSERT_TRUE(StepUntilSeen(R"(any echo)")) << Seen();

    // Awaited sends continue on the main thread through the frame's
    // synchronisation context, one after the other.
    Call("AwaitEmits");
    ASSERT_TRUE(StepUntilSeen("awaited9=")) << Seen();
    // The acknowledgement of 7 comes back from the peer: it may trail the later sends.
    ASSERT_TRUE(StepUntilSeen("ack7=")) << Seen();
    for (const char* line : {"awaited4=True@main", R"(ack4=[{"n":4}]@main)", "awaited7=True@main", "ack7=[]@main",
                             "awaited8=True@main", "awaited9=True@main"})
        EXPECT_NE(Seen().find(line), std::string::npos) << line << " in " << Seen();

    Call("Close");
}

TEST_F(NetBindingTest, RevisionFourAuthAndNamespaces) {
    PeerProcess peer({"--revision", "4", "--token", "secret"});
    Call("StartRevision4", peer.Url());
    ASSERT_TRUE(StepUntilSeen("chat echo")) << Seen();
    ASSERT_TRUE(StepUntilSeen("chat ack")) << Seen();
    for (const char* line : {"connect sid=True", "chat connect /chat", R"(chat ack [1,"a"])",
                             R"(chat echo [2,"b"] in /chat)"})
        EXPECT_NE(Seen().find(line), std::string::npos) << line << " in " << Seen();
    Call("Close");
}

TEST_F(NetBindingTest, AFrameHandlerOfTheScriptTakesOverAllFrames) {
    PeerProcess peer;
    Call("StartRaw", peer.Url());
    // The server's open packet and its connect packet reach the handler as text.
    ASSERT_TRUE(StepUntilSeen("frame 40")) << Seen();
    EXPECT_NE(Seen().find("frame 0{"), std::string::npos) << Seen();
    EXPECT_EQ(Seen().find("(no socket)"), std::string::npos) << Seen();
    // Open comes from the WebSocket alone (not again from the open packet),
    // connect from the WebSocket state.
    ASSERT_TRUE(StepUntilSeen("connect=-")) << Seen();
    const std::string seen = Seen();
    const auto first = seen.find("any open");
    EXPECT_NE(first, std::string::npos) << seen;
    EXPECT_EQ(seen.find("any open", first + 1), std::string::npos) << seen;
    Call("Close");
}

}  // namespace
