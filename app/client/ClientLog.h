#pragma once
// Where the client's engine log goes and how its lines look.
//
// A log file gets one line per entry: a local time stamp with milliseconds,
// the level, then the text without the colour markup of the framework's
// tags ("<color=#ffa673>...</color>"):
//   2026-12-24 17:40:01.123 WARN  [Quillan Warnning] ...
// Each run appends to the file and starts with a separator line naming the
// program, its version and the process. Standard error gets the text alone,
// also without the markup.

#include <fstream>
#include <string>

#include "engine/Log.h"

namespace quillan_client {

struct LogSettings {
    std::string file;      // empty: standard error
    bool quiet = false;    // only warnings and errors
    bool verbose = false;  // with a file: every line to standard error too
};

class ClientLog {
public:
    // Installs the engine log's sink. Returns an error text naming the file,
    // or empty.
    std::string Open(const LogSettings& settings);
    ~ClientLog();

    // The text of one line as it goes into a file.
    static std::string FileLine(const virel::LogLine& line, const std::string& stamp);
    // The text without colour markup.
    static std::string PlainText(const std::string& text);

private:
    std::ofstream file_;
    int sink_ = -1;
};

}  // namespace quillan_client
