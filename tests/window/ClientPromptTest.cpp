// The client's prompts answered through the window, the way a user quits at
// a 重试 prompt: a key pressed in the window (sent to it by xdotool on the
// virtual display) ends the client with the same code as the terminal does.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"

namespace {

TEST(ClientWindowPrompt, QuittingAtARetryPromptEndsWithTheUpdateFailedCode) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "no display: run under xvfb-run";
    const std::string quillan = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan";
    // Escape and 2 both choose the second button, 退出.
    for (const char* key : {"Escape", "2"}) {
        SCOPED_TRACE(key);
        pravel::testing::TempDir tmp;
        const std::string out = (tmp / "client.out").string();
        // Nothing listens on port 1: the version list cannot be fetched and the
        // client asks whether to retry. Its standard input is no terminal, so
        // only the window can answer.
        const std::string script =
            "timeout 60 '" + quillan + "' --server http://127.0.0.1:1/DLC/ --data-dir '" + (tmp / "data").string() +
            "' --frontend window --window-size 480x320 --timeout 30 </dev/null >'" + out + "' 2>&1 & pid=$!; "
            "for i in $(seq 400); do grep -q '重试' '" + out + "' && break; sleep 0.05; done; "
            "wid=$(timeout 20 '" QUILLAN_XDOTOOL "' search --sync --name '^Quillan$' | head -n 1); "
            "'" QUILLAN_XDOTOOL "' key --window \"$wid\" " + key + "; "
            "wait $pid; echo \"exit $?\"";
        auto run = quillan_test::RunCommand("bash -c \"$(cat <<'SCRIPT'\n" + script + "\nSCRIPT\n)\" 2>&1");
        EXPECT_NE(run.out.find("exit 5"), std::string::npos) << run.out << pravel::testing::ReadFile(tmp / "client.out");
    }
}

}  // namespace
