#pragma once
// The command-line conventions of every Quillan program:
//   --help, -h     the usage on standard output, exit code 0
//   --version      "<program> <version>" on standard output, exit code 0
//   a usage error  "<program>: <what is wrong> (see --help)" on standard error,
//                  exit code 2 (unknown options among them: never file names)
//   a failure      "<program>: <what failed>" as one line on standard error,
//                  exit code 1
// A program with more outcomes documents its further codes in its --help.

#include <optional>
#include <string>
#include <string_view>

namespace Quillan::Cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The version of this build, e.g. "0.1.0".
const char* Version();

// For --help and --version: prints the usage or the version and gives the
// exit code 0; any other argument gives nothing.
std::optional<int> StandardOption(std::string_view arg, std::string_view program, std::string_view usage);

// Writes the usage error and gives kExitUsage.
int UsageError(std::string_view program, std::string_view message);
// Writes the failure as one line (line breaks in `message` become "; ") and
// gives kExitFailure.
int Failure(std::string_view program, std::string_view message);
// "<program>: warning: <message>" on standard error.
void Warning(std::string_view program, std::string_view message);

// A whole decimal integer from `min` to `max` ("12"; not "12x", "", " 1");
// nothing otherwise, never an exception.
std::optional<long long> ParseInteger(std::string_view text, long long min, long long max);

// True for an argument that looks like an option ("-x", "--name"), not a
// file name ("-" alone is one: standard input or output).
bool IsOption(std::string_view arg);

}  // namespace Quillan::Cli
