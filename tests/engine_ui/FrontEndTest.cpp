// The terminal front end: plain-line output, in-place redraw, and dialogs
// answered by key and by --yes.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <sstream>

#include "app/frontend/TerminalFrontEnd.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "tests/engine_ui/UiWorld.h"

using namespace virel;
using namespace virel::test;
using Quillan::Frontend::FrontEndOptions;
using Quillan::Frontend::TerminalFrontEnd;

namespace {

// Output captured in memory.
struct Capture {
    // Must be declared before the stream: members are initialised in order, and open_memstream
    // keeps the addresses of buf and len and updates both. For the same reason a Capture must not
    // be copied.
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    // The stream is closed first because closing may still write to the buffer, which then belongs
    // to the caller to free. The tests declare the Capture before the front end, so the front end
    // is destroyed while its output is still open.
    ~Capture() {
        std::fclose(f);
        std::free(buf);
    }
    std::string text() {
        // buf and len are only up to date after a flush.
        std::fflush(f);
        return std::string(buf, len);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(text());
        // getline drops the line ends, and a final newline does not produce an extra empty entry.
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

// The update screen: progress bar at the top, status below it, version at the bottom.
struct UpdateScreen {
    Ref<SceneObject> canvas;
    Ref<Slider> bar;
    Ref<Text> status, version;
    UpdateScreen() {
        canvas = MakeCanvas();
        // The three rects differ only in their last number, 300, 260 and 20. This height decides
        // the order of the printed rows: bar, status, version.
        auto b = MakeRect("Progress", &canvas->transform(), {{0, 0}, {1, 0}, {0.5f, 0}, {-40, 20}, {0, 300}});
        bar = b->AddComponent<Slider>();
        auto s = MakeRect("Status", &canvas->transform(), {{0, 0}, {1, 0}, {0.5f, 0}, {-40, 20}, {0, 260}});
        status = s->AddComponent<Text>();
        auto v = MakeRect("Version", &canvas->transform(), {{0, 0}, {1, 0}, {0.5f, 0}, {-40, 20}, {0, 20}});
        version = v->AddComponent<Text>();
        version->setText("资源版本号: v1.0res3");
    }
};

// A two-button dialog laid out like the message box template.
struct Dialog {
    Ref<SceneObject> root;
    Ref<ModalDialog> dialog;
    Ref<Button> ok, no;
    std::vector<std::string> clicks;
    // Builds the tree Title, Content/Text and Buttons with Ok and No, each button carrying its own
    // Text child. Ok comes before No, which makes them choices 1 and 2.
    Dialog(const std::string& title, const std::string& content) {
        root = MakeCanvas(100, "MessageBox");
        dialog = root->AddComponent<ModalDialog>();
        auto t = MakeRect("Title", &root->transform(), {});
        t->AddComponent<Text>()->setText(title);
        auto c = MakeRect("Content", &root->transform(), {});
        auto ct = MakeRect("Text", &c->transform(), {});
        ct->AddComponent<Text>()->setText(content);
        auto row = MakeRect("Buttons", &root->transform(), {});
        auto okObj = MakeRect("Ok", &row->transform(), {});
        ok = okObj->AddComponent<Button>();
        MakeRect("Text", &okObj->transform(), {})->AddComponent<Text>()->setText("确定");
        auto noObj = MakeRect("No", &row->transform(), {});
        no = noObj->AddComponent<Button>();
        MakeRect("Text", &noObj->transform(), {})->AddComponent<Text>()->setText("取消");
        // Runs once the whole tree exists, since it looks up the parts among the children.
        dialog->FindParts();
        // The listeners hold this pointer, so a Dialog has to stay where it was built and must not
        // be copied.
        ok->onClick.AddListener([this] { Answer("Ok"); });
        no->onClick.AddListener([this] { Answer("No"); });
    }
    // Hiding the dialog is what ends the question. A test that wants it asked again sets the root
    // active again.
    void Answer(const std::string& which) {
        clicks.push_back(which);
        root->SetActive(false);
    }
};

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
    }
    void TearDown() override { Runtime::Reset(); }
    // Changes to the screen and pressed keys take effect in a frame, so tests call this after each
    // change before looking at the output.
    void Frame() { Runtime::StepFor(1.0 / 60); }
};

TEST_F(FrontEndTest, PlainLinesWhenTextsChangeAndProgressSteps) {
    UpdateScreen screen;
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Plain;
    opt.out = out.f;
    // No input descriptor: nothing can be typed in this test.
    opt.inputFd = -1;
    opt.barWidth = 10;
    TerminalFrontEnd fe(opt);
    fe.Attach();
    screen.status->setText("正在检查版本…");
    Frame();
    Frame();  // nothing changed: nothing written
    // Only 15, 50 and 100 percent get a line. 3 and 8 are less than ten points past the printed 0,
    // and 55 is only five past 50. At ten cells, 15 percent is one and a half cells and is drawn
    // as two.
    for (float v : {0.03f, 0.08f, 0.15f, 0.5f, 0.55f, 1.0f}) {
        screen.bar->setValue(v);
        Frame();
    }
    screen.status->setText("下载完成");
    Frame();
    std::vector<std::string> expected = {
        "[----------]   0%", "正在检查版本…", "资源版本号: v1.0res3",
        "[##--------]  15%", "[#####-----]  50%", "[##########] 100%", "下载完成"};
    EXPECT_EQ(out.lines(), expected);
    std::vector<std::string> screenLines = {"[##########] 100%", "下载完成", "资源版本号: v1.0res3"};
    // The output keeps every line in the order it was written; ScreenLines gives just the present
    // screen from top to bottom.
    EXPECT_EQ(fe.ScreenLines(), screenLines);
    EXPECT_FALSE(fe.terminalMode());
}

TEST_F(FrontEndTest, TerminalModeRedrawsInPlace) {
    UpdateScreen screen;
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Terminal;
    opt.out = out.f;
    opt.inputFd = -1;
    opt.barWidth = 4;
    TerminalFrontEnd fe(opt);
    fe.Attach();
    screen.status->setText("a");
    Frame();
    // Marks the end of the first drawing, so that later checks look only at what was added.
    size_t first = out.text().size();
    Frame();
    EXPECT_EQ(out.text().size(), first);  // unchanged screen: no output
    screen.bar->setValue(0.5f);
    Frame();
    std::string s = out.text().substr(first);
    // Back up over the three lines drawn before and overwrite them, clearing
    // only what is right of each row and below the last: a clear from the
    // screen's top would put a copy of every frame into tmux's scroll-back.
    EXPECT_EQ(s, "\r\x1b[3A[##--]  50%\x1b[K\na\x1b[K\n资源版本号: v1.0res3\x1b[K\n\x1b[J");
    // A report while the screen is live goes above it, and the screen is drawn again below.
    size_t before = out.text().size();
    // Written at once, without a frame. The report takes the row where the bar was, and the three
    // screen rows follow one row lower.
    fe.PrintAbove("verify: 1 damaged: a.txt");
    EXPECT_EQ(out.text().substr(before),
              "\r\x1b[3Averify: 1 damaged: a.txt\x1b[K\n[##--]  50%\x1b[K\na\x1b[K\n资源版本号: v1.0res3\x1b[K\n\x1b[J");
    // Nothing changed, but the terminal changed size: drawn again in place;
    // back from a stop (the shell wrote below): drawn again where the cursor is.
    before = out.text().size();
    // raise returns after the handler has run, so the next frame already knows of the signal.
    // Searching backwards from position 0 makes rfind a test for how the text starts.
    std::raise(SIGWINCH);
    Frame();
    EXPECT_EQ(out.text().substr(before).rfind("\r\x1b[3A[##--]  50%", 0), 0u) << out.text().substr(before);
    before = out.text().size();
    std::raise(SIGCONT);
    Frame();
    // No move up at the front here: after a stop the cursor is no longer below the old drawing,
    // and going up three rows would overwrite the shell's text.
    EXPECT_EQ(out.text().substr(before).rfind("[##--]  50%\x1b[K\n", 0), 0u) << out.text().substr(before);
    fe.Detach();
    EXPECT_NE(out.text().find("\x1b[?25h"), std::string::npos);  // cursor shown again
}

// On a narrow terminal the bar gives way, so its row still fits.
TEST_F(FrontEndTest, TheBarFitsANarrowTerminal) {
    UpdateScreen screen;
    screen.bar->setValue(1.0f);
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Terminal;
    opt.out = out.f;
    opt.inputFd = -1;
    opt.barWidth = 40;
    // The wanted 40 cells would need 47 columns with brackets, space and "100%". With 16 columns
    // the bar shrinks to 8 cells, a row of 15.
    opt.columns = 16;
    TerminalFrontEnd fe(opt);
    fe.Attach();
    Frame();
    EXPECT_NE(out.text().find("[########] 100%\x1b[K"), std::string::npos) << out.text();
    fe.Detach();
}

TEST_F(FrontEndTest, DialogAnsweredByYes) {
    UpdateScreen screen;
    Dialog box("提示", "发现新版本，是否更新？");
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Plain;
    opt.autoYes = true;
    opt.out = out.f;
    // With no input at all, the answer can only come from autoYes.
    opt.inputFd = -1;
    TerminalFrontEnd fe(opt);
    fe.Attach();
    Frame();
    // One frame both prints the dialog and presses its first button.
    EXPECT_EQ(box.clicks, (std::vector<std::string>{"Ok"}));
    // Each entry pairs the dialog's title with the label of the button chosen, not with the name
    // of its object.
    EXPECT_EQ(fe.answers(), (std::vector<std::string>{"提示 -> 确定"}));
    std::string text = out.text();
    EXPECT_NE(text.find("| 提示"), std::string::npos) << text;
    EXPECT_NE(text.find("| 发现新版本，是否更新？ |"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] 确定   [2] 取消"), std::string::npos) << text;
    EXPECT_NE(text.find("> 确定 (--yes)"), std::string::npos) << text;
    // Shown again later (the same object reused): answered again.
    box.root->SetActive(true);
    // The front end must treat a dialog that was hidden and shown again as a new question, even
    // though the object is the same.
    Frame();
    EXPECT_EQ(box.clicks, (std::vector<std::string>{"Ok", "Ok"}));
}

// The bytes typed and the clicks expected from them; an empty list means the dialog stays open.
struct KeyCase {
    const char* name;
    std::string keys;
    std::vector<std::string> clicks;
};
// Found by GoogleTest through the argument's type, so a failure shows the case's name and not its
// raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeyTest : public FrontEndTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeysFromTheInputAnswer) {
    Dialog box("提示", "网络不可用");
    // A pipe plays the keyboard: the front end reads fds[0] and the test writes to fds[1].
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Plain;
    opt.out = out.f;
    opt.inputFd = fds[0];
    TerminalFrontEnd fe(opt);
    fe.Attach();
    // The pipe is still empty here, so reading input must not block the frame.
    Frame();
    EXPECT_TRUE(box.clicks.empty());  // waits for a key
    ASSERT_EQ(write(fds[1], GetParam().keys.data(), GetParam().keys.size()),
              static_cast<ssize_t>(GetParam().keys.size()));
    // More frames than one answer needs, so a key that should be ignored also has the chance to
    // act late and be noticed.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(box.clicks, GetParam().clicks);
    // Detached before its input descriptor is closed, so the front end no longer uses it.
    fe.Detach();
    close(fds[0]);
    close(fds[1]);
}

// Digits pick a button by position, y and Enter the first, N and Escape the second. An arrow key
// also begins with the Escape byte but must not count as No, and 9 has no button. The case names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(KeyCase{"One", "1", {"Ok"}}, KeyCase{"Two", "2", {"No"}}, KeyCase{"Yes", "y", {"Ok"}},
                      KeyCase{"No", "N", {"No"}}, KeyCase{"Enter", "\n", {"Ok"}}, KeyCase{"Escape", "\x1b", {"No"}},
                      KeyCase{"ArrowKeyIgnored", "\x1b[A", {}}, KeyCase{"OtherKeysIgnored", "xq9", {}},
                      KeyCase{"FirstUsefulKeyWins", "x2", {"No"}}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

// The dialog records its answer however it was given, with the texts it had
// when it was answered, even when the button's own listener reuses it at once.
TEST_F(FrontEndTest, TheDialogRecordsItsAnswerHoweverItIsGiven) {
    struct Case {
        const char* how;
        std::function<void(Dialog&)> answer;
        // Index of the button counted from 0, unlike the keys, which count from 1.
        size_t chosen;
    };
    const Case cases[] = {
        {"a front end's key", [](Dialog& d) { d.dialog->Answer(1); }, 1},
        {"a click on the button", [](Dialog& d) { d.ok->Click(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The last answer is shared by all dialogs, so the one from the previous case has to go
        // before this case can show that it made its own.
        ModalDialog::ForgetLastAnswer();
        Dialog d("提示", "请检查网络连接状态");
        // The title changes while the click is still being handled. The record must still say
        // "提示", so the texts have to be taken before the listeners run.
        d.ok->onClick.AddListener([&d] { d.root->transform().Find("Title")->sceneObject().GetComponent<Text>()->setText("next"); });
        d.no->onClick.AddListener([&d] { d.root->transform().Find("Title")->sceneObject().GetComponent<Text>()->setText("next"); });
        ASSERT_FALSE(ModalDialog::LastAnswer());
        c.answer(d);
        const auto& last = ModalDialog::LastAnswer();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->title, "提示");
        EXPECT_EQ(last->content, "请检查网络连接状态");
        EXPECT_EQ(last->buttons, (std::vector<std::string>{"确定", "取消"}));
        EXPECT_EQ(last->chosen, c.chosen);
        // Either way of answering clicks the button exactly once.
        EXPECT_EQ(d.clicks.size(), 1u);
        // Shown again, it records the texts it has then.
        d.root->SetActive(true);
        // The listener has left "next" as the title, and this second answer must record that and
        // not the first title.
        d.dialog->Answer(0);
        EXPECT_EQ(ModalDialog::LastAnswer()->title, "next");
        EXPECT_EQ(d.clicks.size(), 2u);
    }
}

TEST_F(FrontEndTest, TopmostDialogIsAnsweredFirst) {
    Dialog first("一", "first");
    Dialog second("二", "second");
    // Puts the second dialog above the first, which was built with the same canvas settings.
    second.root->GetComponent<Canvas>()->sortingOrder = 200;
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Plain;
    opt.out = out.f;
    opt.inputFd = -1;
    TerminalFrontEnd fe(opt);
    fe.Attach();
    // Hands the key to the front end directly, as there is no input descriptor; the next frame
    // uses it.
    fe.PressKey('2');
    Frame();
    EXPECT_EQ(second.clicks, (std::vector<std::string>{"No"}));
    EXPECT_TRUE(first.clicks.empty());
    // The second dialog hid itself when answered, so this key goes to the first.
    fe.PressKey('1');
    Frame();
    EXPECT_EQ(first.clicks, (std::vector<std::string>{"Ok"}));
}

TEST_F(FrontEndTest, KeysFromATerminalWithoutEchoAndTheModeComesBack) {
    int master = -1, slave = -1;
    // A pseudo-terminal: what is written to master arrives at slave as if typed, and slave has
    // real terminal modes to inspect.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    Dialog box("提示", "继续？");
    Capture out;
    FrontEndOptions opt;
    opt.mode = FrontEndOptions::Mode::Plain;
    opt.out = out.f;
    opt.inputFd = slave;
    {
        // Lives in an inner block so that its destructor runs while slave is still open and the
        // mode can be read afterwards.
        TerminalFrontEnd fe(opt);
        fe.Attach();
        termios during{};
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);  // one key at a time, not echoed
        EXPECT_NE(during.c_lflag & ISIG, 0u);             // Ctrl-C still interrupts
        ASSERT_EQ(write(master, "n", 1), 1);
        // The byte may take a moment to pass through the terminal, so the test tries up to five
        // times, 2 ms apart, and stops at the first answer.
        for (int i = 0; i < 5 && box.clicks.empty(); ++i) {
            usleep(2000);
            Frame();
        }
        EXPECT_EQ(box.clicks, (std::vector<std::string>{"No"}));
    }  // the destructor detaches
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // The local flags hold the line, echo and signal settings, so these must be back exactly as
    // they were.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(master);
    close(slave);
}

TEST(DisplayWidthTest, WideCharactersTakeTwoCells) {
    // Wide characters and full-width punctuation count two, so "v1.0 版本" is 4 + 1 + 4 = 9. A
    // combining accent adds nothing to its letter, and a byte that is not valid UTF-8 counts as
    // one.
    struct Case { const char* s; int w; } cases[] = {
        {"", 0}, {"abc", 3}, {"资源", 4}, {"，？", 4}, {"v1.0 版本", 9}, {"e\xcc\x81", 1}, {"\xff", 1}};
    for (auto& c : cases) EXPECT_EQ(Quillan::Frontend::DisplayWidth(c.s), c.w) << c.s;
}

TEST(FrontEndFlagsTest, FlagsAreTakenOutOfArgv) {
    // Writable arrays, because argv holds pointers to non-const char.
    char a0[] = "client", a1[] = "--yes", a2[] = "--url", a3[] = "http://x", a4[] = "--plain";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    int argc = 5;
    FrontEndOptions opt;
    EXPECT_TRUE(TerminalFrontEnd::ParseFlags(argc, argv, opt));
    EXPECT_TRUE(opt.autoYes);
    EXPECT_EQ(opt.mode, FrontEndOptions::Mode::Plain);
    // --yes and --plain are taken out and the rest moves up, leaving client, --url and its value.
    // Unknown flags stay for the program itself, and the closing null pointer moves along to
    // argv[3].
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "--url");
    EXPECT_EQ(argv[3], nullptr);
    char h[] = "--help";
    char* argv2[] = {a0, h, nullptr};
    int argc2 = 2;
    // --help makes the call return false, where the flags above gave true.
    EXPECT_FALSE(TerminalFrontEnd::ParseFlags(argc2, argv2, opt));
}

}  // namespace
