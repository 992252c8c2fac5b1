#pragma once
// The client's exit codes, as its --help and the README list them.

namespace quillan_client {

enum ExitCode : int {
    kExitOk = 0,            // updated (and, with --exit-after-game, the game started)
    kExitFailure = 1,       // the player quit, or a failure (one line says why)
    kExitUsage = 2,         // a bad command line or settings file
    kExitTimeout = 3,       // --timeout passed before the update (or the game's start), or inside an endless frame
    kExitGameFailed = 4,    // the game's scripts did not start, or a frame of theirs ran past --frame-limit
    kExitUpdateFailed = 5,  // the update failed: unattended, past its retries; or the player quit at a 重试 prompt
    kExitNeedsAnswer = 6,   // a prompt needed an answer, but there is no terminal and no --yes
    kExitVerifiedOffline = 7,  // --verify with --yes: checked and reported, but no server answered
};

// The table of the codes above, for --help.
inline constexpr const char* kExitCodesHelp =
    "exit codes:\n"
    "  0  updated (with --exit-after-game: the game's scripts have started)\n"
    "  1  the player quit, or a failure (one line on standard error says why)\n"
    "  2  usage error: a bad flag, value or settings file\n"
    "  3  time-out: --timeout passed before the update (or the game's start),\n"
    "     or inside a frame the scripts never end\n"
    "  4  the game's scripts did not start, or a frame of theirs ran past\n"
    "     --frame-limit\n"
    "  5  the update failed: with --yes, a file or the version list kept failing\n"
    "     after the automatic retries, the device is short of space, or the\n"
    "     content directory cannot be written; or the player quit at a prompt\n"
    "     offering 重试 (retry)\n"
    "  6  a prompt needed an answer, but standard input is not a terminal and\n"
    "     --yes was not given\n"
    "  7  --verify --yes: the content was checked and reported, but no content\n"
    "     server answered; damaged files are kept in the repair list and fetched\n"
    "     by a later update\n";

}  // namespace quillan_client
