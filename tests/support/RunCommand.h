#pragma once
// Runs a shell command line for a test and collects what it writes to
// standard output (callers add "2>&1" or "</dev/null" as they need).

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace quillan_test {

struct CommandResult {
    int code;         // exit code, or -1 when the command did not exit normally
    std::string out;
};

inline CommandResult RunCommand(const std::string& commandLine) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe) return {-1, {}};
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace quillan_test
