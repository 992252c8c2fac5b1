#pragma once
// The client's run: the command line read, the front ends chosen (the
// terminal screen, and a window where there is a display), then the update
// scene driven frame by frame until it ends, and the exit code of the run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/client/ClientServices.h"
#include "app/client/ClientSettings.h"
#include "app/client/ClientSetup.h"
#include "app/frontend/TerminalFrontEnd.h"
#include "app/window/WindowChoice.h"
#include "update/ContentTrust.h"

namespace quillan_client {

inline constexpr const char* kProgram = "quillan";

// The command line: the client's settings and the front ends' flags.
struct CommandLine {
    ClientSettings settings;
    Quillan::Frontend::FrontEndOptions frontOptions;
    Quillan::Frontend::WindowChoice windowChoice;
};
// Reads the command line; the exit code when the run ends here (--help,
// --version, a usage error).
std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine& line);

// The terminal screen (redrawn in place on a terminal) and the window, when
// one opens. A prompt that no key can answer (no terminal, no --yes) ends
// the run with its own exit code instead of waiting for ever, unless a
// window's clicks can answer it.
class FrontEnds {
public:
    explicit FrontEnds(Quillan::Frontend::FrontEndOptions options);
    Quillan::Frontend::TerminalFrontEnd& terminal() { return *terminal_; }
    // Opens the window the choice asks for; an error text ends the run.
    std::string OpenWindow(const Quillan::Frontend::WindowChoice& choice);
    Quillan::Frontend::WindowFrontEnd* window() { return window_.get(); }
    void CloseWindow() { window_.reset(); }

private:
    bool unanswered_ = false;
    bool windowOpen_ = false;
    std::unique_ptr<Quillan::Frontend::TerminalFrontEnd> terminal_;
    std::unique_ptr<Quillan::Frontend::WindowFrontEnd> window_;
};

// What a run moved, for --json.
struct RunFigures {
    std::int64_t bytes = 0;  // what the update's downloads set out to fetch
};

// Builds the update scene and runs frames until the client quits; returns
// the exit code.
int RunClient(const CommandLine& line, const std::shared_ptr<pravel::ContentTrust>& trust, FrameClock& clock,
              FrontEnds& fronts, GameStart& game, RunFigures& figures);

}  // namespace quillan_client
