// The client on a pseudo-terminal, as a player sees it: a single key answers
// a prompt, the screen is wrapped to the terminal's width and redrawn in
// place on every retry, and the engine log goes to a file instead of the
// screen. A small screen model applies what the client writes (cursor up,
// clear to the end, line breaks, automatic wrap at the last column), so the
// test checks the rows a player would read.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/frontend/TerminalFrontEnd.h"
#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Quillan::Frontend::DisplayWidth;

// The rows of a terminal COLUMNS wide after the bytes written to it.
class ScreenModel {
public:
    explicit ScreenModel(int columns) : columns_(columns) { rows_.emplace_back(); }
    void Feed(const std::string& bytes) {
        pending_ += bytes;
        size_t i = 0;
        while (i < pending_.size()) {
            char c = pending_[i];
            if (c == '\x1b') {
                size_t end = i + 1;
                if (end >= pending_.size()) break;
                if (pending_[end] != '[') { i = end + 1; continue; }
                ++end;
                while (end < pending_.size() && !std::isalpha(static_cast<unsigned char>(pending_[end]))) ++end;
                if (end >= pending_.size()) break;
                Csi(pending_.substr(i + 2, end - i - 2), pending_[end]);
                i = end + 1;
            } else if (c == '\r') {
                col_ = 0;
                ++i;
            } else if (c == '\n') {
                NewRow();
                ++i;
            } else {
                unsigned char u = static_cast<unsigned char>(c);
                size_t n = u < 0x80 ? 1 : (u >> 5) == 0x6 ? 2 : (u >> 4) == 0xE ? 3 : 4;
                if (i + n > pending_.size()) break;
                Put(pending_.substr(i, n));
                i += n;
            }
        }
        pending_.erase(0, i);
    }
    // The rows with text, in order; blank rows are left out.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (auto& r : rows_) {
            std::string line;
            for (auto& cell : r) line += cell;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (!line.empty()) out.push_back(line);
        }
        return out;
    }
    std::string Text() const {
        std::string all;
        for (auto& r : Rows()) all += r + "\n";
        return all;
    }

private:
    void NewRow() {
        ++row_;
        col_ = 0;
        if (row_ >= rows_.size()) rows_.emplace_back();
    }
    void Put(const std::string& ch) {
        int w = std::max(1, DisplayWidth(ch));
        if (col_ + w > columns_) NewRow();  // the terminal wraps by itself
        auto& r = rows_[row_];
        while (static_cast<int>(r.size()) < col_ + w) r.push_back(" ");
        r[static_cast<size_t>(col_)] = ch;
        for (int k = 1; k < w; ++k) r[static_cast<size_t>(col_ + k)] = "";
        col_ += w;
    }
    void Csi(const std::string& params, char command) {
        int n = params.empty() || params[0] == '?' ? 1 : std::atoi(params.c_str());
        if (command == 'A') row_ = row_ >= static_cast<size_t>(n) ? row_ - static_cast<size_t>(n) : 0;
        else if (command == 'J') {
            rows_[row_].resize(static_cast<size_t>(std::min<int>(col_, static_cast<int>(rows_[row_].size()))));
            rows_.resize(row_ + 1);
        } else if (command == 'K') {
            // 2: the whole row; otherwise from the cursor to the row's end.
            if (params == "2") rows_[row_].clear();
            else rows_[row_].resize(std::min(rows_[row_].size(), static_cast<size_t>(col_)));
        }
    }
    int columns_;
    std::vector<std::vector<std::string>> rows_;
    size_t row_ = 0;
    int col_ = 0;
    std::string pending_;
};

// The client on the slave side of a pseudo-terminal of the given width.
class PtyClient {
public:
    PtyClient(const std::vector<std::string>& args, int columns) : screen_(columns) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = 40;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            std::vector<char*> argv;
            std::string exe = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan";
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~PtyClient() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return pid_ > 0 && master_ >= 0; }
    // Reads until `done` holds for the screen or the time is up.
    template <class Pred>
    bool WaitFor(Pred done, double seconds = 30) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            Pump(50);
            if (done(screen_.Text())) return true;
            if (exited_) return done(screen_.Text());
        }
        return false;
    }
    void Key(char k) { ASSERT_EQ(write(master_, &k, 1), 1); }
    int Wait(double seconds = 30) {
        WaitFor([](const std::string&) { return false; }, seconds);
        return exited_ ? code_ : -1;
    }
    const ScreenModel& screen() const { return screen_; }
    const std::string& raw() const { return raw_; }

private:
    void Pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(master_, buf, sizeof buf)) > 0) {
                raw_.append(buf, static_cast<size_t>(n));
                screen_.Feed(std::string(buf, static_cast<size_t>(n)));
            }
        }
        int status = 0;
        if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            Pump(0);
        }
    }
    ScreenModel screen_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string raw_;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class TerminalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quillan-pty-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Publishes version 1 as the packaged content and version 2 (one more
    // file) on a quillan-serve; returns the base URL.
    std::string Serve() {
        fs::create_directories(dir / "packaged");
        fs::create_directories(dir / "server/DLC/Android");
        std::ofstream(dir / "packaged/a.txt") << "one";
        std::ofstream(dir / "server/DLC/Android/a.txt") << "one";
        std::ofstream(dir / "server/DLC/Android/b.txt") << "two, new in version 2";
        std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
        for (auto [path, version] : {std::pair{dir / "packaged", 1}, std::pair{dir / "server/DLC/Android", 2}}) {
            auto r = quillan_test::RunCommand(bin + "quillan-publish '" + path.string() + "' --content-version " +
                                              std::to_string(version) + " 2>&1");
            EXPECT_EQ(r.code, 0) << r.out;
        }
        fs::path out = dir / "serve.out";
        server = fork();
        if (server == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            std::string exe = bin + "quillan-serve", root = (dir / "server").string();
            execl(exe.c_str(), exe.c_str(), root.c_str(), "--port", "0", "--quiet", nullptr);
            _exit(127);
        }
        std::smatch m;
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(out);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (std::regex_search(text, m, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+/)")))
                return m[1].str() + "DLC/";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "quillan-serve did not start";
        return {};
    }
    std::vector<std::string> ClientArgs(const std::string& url) {
        return {"--server", url, "--data-dir", (dir / "data").string(), "--packaged-dir", (dir / "packaged").string(),
                "--exit-after-update", "--timeout", "60"};
    }
    fs::path dir;
    pid_t server = -1;
};

TEST_F(TerminalScreen, OneKeyAnswersThePromptAndTheLogStaysOffTheScreen) {
    std::string url = Serve();
    PtyClient client(ClientArgs(url), 80);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.WaitFor([](const std::string& s) { return s.find("[1] 下载") != std::string::npos; }))
        << client.screen().Text();
    // Ctrl-Z gives the terminal back (the cursor shown, the mode restored)
    // and takes it again on continuing; in this orphaned session the stop
    // itself is dropped, so the client goes straight on.
    size_t before = client.raw().size();
    client.Key('\x1a');
    EXPECT_TRUE(client.WaitFor([&](const std::string&) {
        return client.raw().find("\x1b[?25h\x1b[?25l", before) != std::string::npos;
    }, 10)) << client.raw().substr(before);
    client.Key('1');  // no Enter: the terminal is in raw mode
    EXPECT_EQ(client.Wait(), 0) << client.screen().Text();
    std::string screen = client.screen().Text();
    EXPECT_NE(screen.find("资源版本号: v1.0res2"), std::string::npos) << screen;
    fs::path log = dir / "data" / "quillan.log";
    EXPECT_NE(screen.find("日志：" + log.string()), std::string::npos) << screen;
    // Nothing of the log on the screen, and the dialog is gone from it.
    for (const char* logged : {"Start Download", "LoadVersions", "[Quillan]", "<color"})
        EXPECT_EQ(client.raw().find(logged), std::string::npos) << logged << "\n" << screen;
    EXPECT_EQ(screen.find("[1] 下载"), std::string::npos) << screen;

    // The log file: a separator for the run, then a time stamp and a level on
    // every line, without colour markup.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("===== quillan [0-9.]+ started .*, process [0-9]+ =====")))
        << lines[0];
    std::regex stamped("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (INFO |WARN |ERROR|EXCPT) .*");
    bool sawDownload = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("    ", 0) == 0) continue;  // a continuation line of a multi-line entry
        EXPECT_TRUE(std::regex_match(lines[i], stamped)) << lines[i];
        EXPECT_EQ(lines[i].find("<color"), std::string::npos) << lines[i];
        sawDownload = sawDownload || lines[i].find("Start Download") != std::string::npos;
    }
    EXPECT_TRUE(sawDownload);
    // The terminal is given back as it was: the cursor shown again.
    EXPECT_NE(client.raw().rfind("\x1b[?25h"), std::string::npos);
}

// A data directory that cannot be written (below a plain file, since the
// tests run as root): the log goes to the temporary directory instead and the
// update's own storage prompt comes up; quitting at it is the update failing.
TEST_F(TerminalScreen, AnUnwritableDataDirectoryGetsTheStoragePrompt) {
    fs::create_directories(dir);
    std::ofstream(dir / "plain-file") << "x";
    std::vector<std::string> args = {"--server", "http://127.0.0.1:1/DLC/", "--data-dir",
                                     (dir / "plain-file" / "data").string(), "--exit-after-update", "--timeout", "60"};
    PtyClient client(args, 100);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.WaitFor([](const std::string& s) { return s.find("存储空间不足或无法写入") != std::string::npos; }))
        << client.screen().Text() << client.raw();
    EXPECT_NE(client.screen().Text().find("日志：" + fs::temp_directory_path().string()), std::string::npos)
        << client.screen().Text();
    client.Key('2');  // 退出
    EXPECT_EQ(client.Wait(), 5) << client.screen().Text();
}

class TerminalWidth : public TerminalScreen, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalWidth, FailurePromptWrapsAndEveryRetryRedrawsInPlace) {
    const int columns = GetParam();
    // Nothing listens on port 1: "获取服务器版本失败：" with a short reason,
    // after two tries each time (the settings shorten the retries).
    fs::create_directories(dir);
    std::ofstream(dir / "settings.json") << R"({"retry": {"giveUpAfter": 2}})";
    auto args = ClientArgs("http://127.0.0.1:1/DLC/");
    args.insert(args.end(), {"--settings", (dir / "settings.json").string()});
    PtyClient client(args, columns);
    ASSERT_TRUE(client.ok());
    auto prompt = [](const std::string& s) { return s.find("[1] 重试") != std::string::npos; };
    ASSERT_TRUE(client.WaitFor(prompt)) << client.screen().Text();
    for (int retry = 0; retry < 3; ++retry) {
        client.Key('1');  // 重试: the prompt goes, the check fails again and the prompt comes back
        ASSERT_TRUE(client.WaitFor([&](const std::string& s) { return !prompt(s); })) << client.screen().Text();
        ASSERT_TRUE(client.WaitFor(prompt)) << client.screen().Text();
    }
    std::string screen = client.screen().Text();
    // One dialog on the screen however often it was shown.
    EXPECT_EQ(Count(screen, "获取服务器版本失败"), 1u) << screen;
    EXPECT_EQ(Count(screen, "[1] 重试"), 1u) << screen;
    // No row runs into the last column, and the dialog's reason is all there:
    // the short reason, with curl's text and the URL left to the log.
    int contentRows = 0;
    std::string content;
    for (auto& row : client.screen().Rows()) {
        EXPECT_LT(DisplayWidth(row), columns) << row;
        bool boxed = row.rfind("| ", 0) == 0 && row.size() > 4;
        if (!boxed || row.find("[1]") != std::string::npos || row.find("提示") != std::string::npos) continue;
        std::string text = row.substr(2, row.size() - 4);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) continue;
        ++contentRows;
        content += (content.empty() ? "" : " ") + text;
    }
    EXPECT_GE(contentRows, 1) << screen;
    EXPECT_NE(content.find("获取服务器版本失败：网络连接异常，请检查网络后重试"), std::string::npos) << content;
    EXPECT_EQ(content.find("http://127.0.0.1:1/"), std::string::npos) << content;
    client.Key('2');  // 退出 at a failure: the update failed
    EXPECT_EQ(client.Wait(), 5) << client.screen().Text();
}

INSTANTIATE_TEST_SUITE_P(Columns, TerminalWidth, ::testing::Values(60, 120),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param); });

}  // namespace
