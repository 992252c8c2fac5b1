#pragma once
// The engine log: one line per call at information, warning, error or
// exception level. Lines go to every installed sink; the default sink writes
// to standard error. Tests install a capturing sink.

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace virel {

enum class LogLevel { Info, Warning, Error, Exception };

const char* LogLevelName(LogLevel level);

struct LogLine {
    LogLevel level;
    std::string text;
};

using LogSink = std::function<void(const LogLine&)>;

class Debug {
public:
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
    static void LogException(const std::exception& e);
    static void LogException(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // Replaces every sink with this one; returns an id for RemoveSink.
    static int SetSink(LogSink sink);
    static int AddSink(LogSink sink);
    static void RemoveSink(int id);
    // Back to the default sink (standard error).
    static void ResetSinks();
};

// Captures every engine log line while alive, for tests and tools.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(std::string_view fragment) const;
    size_t Count(std::string_view fragment) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    int id_;
};

}  // namespace virel
