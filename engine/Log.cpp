/*
 * Turns each log call into a LogLine and passes it, on the calling thread, to standard error and
 * the registered sinks. One function-local Sinks object holds the sink map, the id counter and the
 * default-sink flag, all guarded by its mutex. LogCapture uses the same path: its constructor adds
 * a sink that appends to its own list, and its destructor removes that sink.
 */
#include "engine/Log.h"

#include <cstdio>
#include <map>

namespace virel {
namespace {

struct Sinks {
    std::mutex mutex;
    std::map<int, LogSink> sinks;
    // Ids only grow, even across ResetSinks, so an old id can't remove a sink added later.
    int next = 1;
    bool defaultSink = true;
};

Sinks& sinks() {
    static Sinks s;
    return s;
}

void WriteDefault(const LogLine& line) {
    const char* prefix = line.level == LogLevel::Info ? "" : LogLevelName(line.level);
    std::fprintf(stderr, "%s%s%s\n", prefix, *prefix ? ": " : "", line.text.c_str());
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "Info";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Exception: return "Exception";
    }
    return "?";
}

void Debug::Write(LogLevel level, std::string_view text) {
    LogLine line{level, std::string(text)};
    auto& s = sinks();
    // Held while the sinks run, so a sink must not call Debug itself: std::mutex is not recursive.
    std::lock_guard lock(s.mutex);
    if (s.defaultSink) WriteDefault(line);
    for (auto& [id, sink] : s.sinks) sink(line);
}

void Debug::Log(std::string_view text) { Write(LogLevel::Info, text); }
void Debug::LogWarning(std::string_view text) { Write(LogLevel::Warning, text); }
void Debug::LogError(std::string_view text) { Write(LogLevel::Error, text); }
void Debug::LogException(std::string_view text) { Write(LogLevel::Exception, text); }
void Debug::LogException(const std::exception& e) { Write(LogLevel::Exception, e.what()); }

int Debug::SetSink(LogSink sink) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    // Stays off even if this sink is removed later; ResetSinks turns it back on.
    s.defaultSink = false;
    int id = s.next++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

int Debug::AddSink(LogSink sink) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    int id = s.next++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void Debug::RemoveSink(int id) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}

void Debug::ResetSinks() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.defaultSink = true;
}

LogCapture::LogCapture() {
    id_ = Debug::AddSink([this](const LogLine& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

// Removal waits for the sink mutex, so no Write can still be using this object once it returns.
LogCapture::~LogCapture() { Debug::RemoveSink(id_); }

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& l : lines_) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

// Counts matching lines, not occurrences: a line 'aa' adds one for 'a'. An empty fragment matches
// every line.
size_t LogCapture::Count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace virel
