#pragma once
// The terminal front end: shows the UI of the loaded scenes as text and
// answers modal dialogs.
//
// Every frame (after LateUpdate) it reads the active canvases: each active
// Slider becomes a progress bar line ("[#######-------]  45%"), each active
// Text a line of its own (a button's caption shows as "[ caption ]"), top to
// bottom by screen position. A shown ModalDialog is drawn below them as a
// box with its title, content and numbered buttons.
//
// On a terminal it redraws the screen in place; otherwise it writes plain
// lines: a line when a text changes, and the progress bar each time it
// crosses a step (10% by default) or reaches 100%.
//
// Dialogs are answered by keys: 1 / y / Enter choose the first button, 2 / n
// / Esc the second, digits pick any; with `autoYes` the first button is
// chosen as soon as the dialog is shown, and the choice is printed.

#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace virel {
class ModalDialog;
}

namespace Quillan::Frontend {

struct FrontEndOptions {
    enum class Mode { Auto, Terminal, Plain };
    Mode mode = Mode::Auto;      // Auto: Terminal when `out` is a terminal
    bool autoYes = false;        // answer every dialog with its first button
    std::FILE* out = stdout;
    int inputFd = 0;             // keys are read from here without blocking; -1: none
    int barWidth = 40;           // cells of the progress bar
    int progressStep = 10;       // plain mode: percent between progress lines
};

class TerminalFrontEnd {
public:
    explicit TerminalFrontEnd(FrontEndOptions options = {});
    ~TerminalFrontEnd();
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    // Hooks into the frame loop: keys are read in the early phase, the screen
    // is drawn and dialogs are answered in the late phase. Detach (or the
    // destructor) removes the hooks and restores the terminal.
    void Attach();
    void Detach();
    bool attached() const { return lateHook_ >= 0; }
    bool terminalMode() const { return terminal_; }

    // A key as if typed (the input fd delivers the same way).
    void PressKey(char key);
    // Reads pending keys, draws the screen, answers dialogs: one frame's work.
    void Tick();

    // What the screen shows now, one entry per line, without terminal codes.
    std::vector<std::string> ScreenLines() const;
    // Dialogs answered so far: "title -> caption" per answer, in order.
    const std::vector<std::string>& answers() const { return answers_; }

    // Handles the front end's flags in argv ("--yes"/"-y", "--plain", "--tty"):
    // sets them in `options` and removes them from argv. Returns false when
    // "--help"/"-h" is among the rest (left in argv), so the caller prints its
    // help with FlagsHelp() added.
    static bool ParseFlags(int& argc, char** argv, FrontEndOptions& options);
    static const char* FlagsHelp();

private:
    struct Line {
        std::string key;   // identity of the control
        std::string text;
        bool progress = false;
        int percent = 0;
    };
    std::vector<Line> Collect() const;
    std::vector<std::string> DialogLines(virel::ModalDialog& dialog) const;
    void DrawTerminal(const std::vector<std::string>& lines);
    void DrawPlain(const std::vector<Line>& lines, virel::ModalDialog* dialog);
    void HandleDialogs();
    void ReadKeys();
    void Answer(virel::ModalDialog& dialog, size_t index);
    void RawMode(bool on);

    FrontEndOptions options_;
    bool terminal_ = false;
    int earlyHook_ = -1;
    int lateHook_ = -1;
    std::string pendingKeys_;
    // Terminal mode: lines drawn last time.
    std::vector<std::string> drawn_;
    // Plain mode: last text printed per control, last progress step per bar.
    std::map<std::string, std::string> printed_;
    std::map<std::string, int> printedStep_;
    const void* printedDialog_ = nullptr;
    std::uint64_t printedDialogShow_ = 0;
    std::vector<std::string> answers_;
    bool rawMode_ = false;
    int rawFd_ = -1;
    struct TermState;
    TermState* saved_ = nullptr;
};

// Terminal cells taken by UTF-8 text: East Asian wide and full-width
// characters take two, combining marks none.
int DisplayWidth(std::string_view utf8);

}  // namespace Quillan::Frontend
