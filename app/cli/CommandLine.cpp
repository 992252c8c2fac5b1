/*
 * Prints the standard answers and diagnostics of command-line programs and checks their arguments.
 * Nothing here ends the process: the option and error functions write their text and hand back an
 * exit code, which the caller passes on. The three diagnostics put their message through OneLine
 * first.
 */
#include "app/cli/CommandLine.h"

#include <charconv>

#include <cstdio>
#include <iostream>

#ifndef QUILLAN_VERSION
#define QUILLAN_VERSION "0"
#endif

namespace Quillan::Cli {

namespace {

// Drops each '\r', turns line breaks into "; " and then strips separators from the end: "a\r\nb\n"
// becomes "a; b; " and finally "a; b".
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += "; ";
        else out += c;
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "; ") == 0) out.resize(out.size() - 2);
    return out;
}

}  // namespace

const char* Version() { return QUILLAN_VERSION; }

std::optional<int> StandardOption(std::string_view arg, std::string_view program, std::string_view usage) {
    if (arg == "--help" || arg == "-h") {
        std::cout << usage;
        std::cout.flush();
        return kExitOk;
    }
    if (arg == "--version") {
        std::cout << program << " " << Version() << "\n";
        std::cout.flush();
        return kExitOk;
    }
    return std::nullopt;
}

int UsageError(std::string_view program, std::string_view message) {
    std::cerr << program << ": " << OneLine(message) << " (see " << program << " --help)\n";
    return kExitUsage;
}

int Failure(std::string_view program, std::string_view message) {
    std::cerr << program << ": " << OneLine(message) << "\n";
    return kExitFailure;
}

void Warning(std::string_view program, std::string_view message) {
    std::cerr << program << ": warning: " << OneLine(message) << "\n";
}

std::optional<long long> ParseInteger(std::string_view text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // An overflowing number sets error, and "12x" stops with at before end. A leading '-' is
    // accepted, a leading '+' is not.
    if (text.empty() || error != std::errc() || at != end || value < min || value > max) return std::nullopt;
    return value;
}

// "-5" counts as an option too.
bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace Quillan::Cli
