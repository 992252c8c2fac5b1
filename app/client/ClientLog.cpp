/*
 * Formats engine log entries and sends them to standard error or to an appended file. Open
 * installs one of two sinks according to the settings; both filter through keep, and the file sink
 * builds its text with FileLine, which strips markup through PlainText. The file sink writes to
 * this object's stream, so the object has to live as long as the sink can be called.
 */
#include "app/client/ClientLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

#include "app/cli/CommandLine.h"

namespace quillan_client {

namespace {

std::string Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Both parts come from one clock reading, so the milliseconds belong to the printed second:
    // 1700000001123 leaves 123.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[40];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
    return buf;
}

// Every tag is five characters wide, which keeps the texts in the file aligned.
const char* LevelTag(virel::LogLevel level) {
    switch (level) {
        case virel::LogLevel::Info: return "INFO ";
        case virel::LogLevel::Warning: return "WARN ";
        case virel::LogLevel::Error: return "ERROR";
        case virel::LogLevel::Exception: return "EXCPT";
    }
    return "?    ";
}

}  // namespace

std::string ClientLog::PlainText(const std::string& text) {
    if (text.find('<') == std::string::npos) return text;
    // Static, so the pattern is compiled once. It removes "<color=red>", "<color=#ffa673>" and
    // "</color>", while other tags such as "<b>" stay.
    static const std::regex markup("</?color(=#?[0-9A-Za-z]+)?>");
    return std::regex_replace(text, markup, "");
}

std::string ClientLog::FileLine(const virel::LogLine& line, const std::string& stamp) {
    std::string text = PlainText(line.text);
    // A multi-line entry (a stack trace) keeps its continuation lines indented.
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // "a\nb" gives the stamped line "a" and then "    b"; a text ending in a line break gets a
    // last line of four spaces.
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += first ? stamp + " " + LevelTag(line.level) + " " + part : "\n    " + part;
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string ClientLog::Open(const LogSettings& settings) {
    // Copies the flag, because the sink runs long after the settings reference may have gone.
    auto keep = [quiet = settings.quiet](const virel::LogLine& line) {
        return !quiet || line.level != virel::LogLevel::Info;
    };
    auto toStderr = [](const virel::LogLine& line) {
        const char* level = line.level == virel::LogLevel::Info ? "" : virel::LogLevelName(line.level);
        std::fprintf(stderr, "%s%s%s\n", level, *level ? ": " : "", PlainText(line.text).c_str());
    };
    if (settings.file.empty()) {
        sink_ = virel::Debug::SetSink([keep, toStderr](const virel::LogLine& line) {
            if (keep(line)) toStderr(line);
        });
        return {};
    }
    file_.close();
    // close() sets the fail bit when no file was open, so the state is cleared before opening.
    file_.clear();
    file_.open(settings.file, std::ios::app);
    // Returns before SetSink, so a failed open leaves the current sink in place.
    if (!file_) return "cannot write the log file " + settings.file;
    file_ << "===== quillan " << Quillan::Cli::Version() << " started " << Now() << ", process " << getpid()
          << " =====" << std::endl;
    bool verbose = settings.verbose;
    sink_ = virel::Debug::SetSink([this, keep, toStderr, verbose](const virel::LogLine& line) {
        if (!keep(line)) return;
        // std::endl flushes each entry, so the lines before a crash are already handed to the
        // system.
        file_ << FileLine(line, Now()) << std::endl;
        if (verbose) toStderr(line);
    });
    return {};
}

ClientLog::~ClientLog() {
    // Runs before file_ is destroyed; sink_ is still -1 if Open never installed a sink.
    if (sink_ >= 0) virel::Debug::ResetSinks();
}

}  // namespace quillan_client
