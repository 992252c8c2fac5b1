/*
 * Checks that the log facade passes each message to the engine log at the level of the method
 * called, with that level's tag in front. Each test opens a LogCapture first, calls the facade and
 * then compares the captured lines in order.
 */
#include <gtest/gtest.h>

#include "core/Log.h"
#include "engine/Log.h"

using Quillan::Core::Log;
using virel::LogCapture;
using virel::LogLevel;

TEST(LogFacade, WritesTaggedLinesAtTheirLevels) {
    LogCapture capture;
    Log::Print("hello");
    Log::PrintWarning("careful");
    Log::PrintError("broken");
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].text, "[Quillan] hello");
    EXPECT_EQ(lines[1].level, LogLevel::Warning);
    EXPECT_EQ(lines[1].text, "<color=#ffa673>[Quillan Warnning]</color> careful");
    EXPECT_EQ(lines[2].level, LogLevel::Error);
    EXPECT_EQ(lines[2].text, "<color=#db4259>[Quillan Error]</color> broken");
}

TEST(LogFacade, AbsentMessageGivesTheTagAlone) {
    LogCapture capture;
    Log::Print();
    Log::PrintWarning(nullptr);
    // A typed null pointer may select a different overload than the bare nullptr above, so both
    // forms are tried.
    const char* none = nullptr;
    Log::PrintError(none);
    auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "[Quillan] ");
    EXPECT_EQ(texts[1], "<color=#ffa673>[Quillan Warnning]</color> ");
    EXPECT_EQ(texts[2], "<color=#db4259>[Quillan Error]</color> ");
}

TEST(LogFacade, TextFormOfValues) {
    LogCapture capture;
    Log::Print(42);
    Log::Print(1.5);
    // A bool is written as True with a capital letter, not as 1.
    Log::Print(true);
    Log::Print(std::string("文本"));
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"[Quillan] 42", "[Quillan] 1.5",
                                                          "[Quillan] True", "[Quillan] 文本"}));
}
