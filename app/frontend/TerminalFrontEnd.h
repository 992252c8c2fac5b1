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
// On a terminal it redraws the screen in place, every line wrapped to the
// terminal's width (so a redraw always backs up over exactly what it drew);
// otherwise it writes plain lines: a line when a text changes, and the
// progress bar each time it crosses a step (10% by default) or reaches 100%.
//
// Dialogs are answered by single keys (the input terminal is put in raw mode
// while the screen is open, and restored on exit and on signals): 1 / y /
// Enter choose the first button, 2 / n / Esc the second, digits pick any;
// with `autoYes` the first button is chosen as soon as the dialog is shown,
// and the choice is printed. When no key can come (the input is not a
// terminal) and `autoYes` is off, `onUnanswerable` is called instead of
// waiting for ever.

#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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
    int columns = 0;             // terminal mode: width to wrap to; 0: the terminal's (80 if unknown)
    // Called once per shown dialog that no key can answer: the input is not a
    // terminal (or has ended) and autoYes is off. Unset: the dialog waits.
    std::function<void(const virel::ModalDialog&)> onUnanswerable;
};


class TerminalFrontEnd {
public:
    explicit TerminalFrontEnd(FrontEndOptions options = {});
    ~TerminalFrontEnd();
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    // Hooks into the frame loop: keys are read in the early phase, the screen
    // is drawn and dialogs are answered in the late phase; opens the screen.
    // Detach (or the destructor) removes the hooks and closes the screen.
    void Attach();
    void Detach();
    bool attached() const { return lateHook_ >= 0; }
    // For a caller that runs Tick itself: takes the terminal (raw input, one
    // key at a time; hidden cursor) until CloseScreen or the destructor; an
    // exit or a signal restores it too.
    void OpenScreen();
    void CloseScreen();
    bool terminalMode() const { return terminal_; }
    // True when keys can answer a dialog: the input is a terminal.
    bool interactive() const;
    // A line drawn below everything else (e.g. where the log goes); empty: none.
    void SetFooter(std::string footer) { footer_ = std::move(footer); }
    // The width lines are wrapped to in terminal mode.
    int Columns() const;

    // Prints a report line: on a live terminal screen above the screen (which
    // is drawn again below it), else as a line of its own.
    void PrintAbove(const std::string& text);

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
    std::vector<std::string> DialogLines(virel::ModalDialog& dialog, int maxWidth) const;
    // Draws the rows in place of the last ones, after printing `above` (which
    // stays in the terminal above the screen).
    void DrawTerminal(const std::vector<std::string>& lines, const std::vector<std::string>& above = {});
    std::vector<std::string> TerminalRows(const std::vector<Line>& lines, virel::ModalDialog* top) const;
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
    std::string footer_;
    const void* unanswerableDialog_ = nullptr;
    std::uint64_t unanswerableShow_ = 0;
    bool screenOpen_ = false;
    bool rawMode_ = false;
    int rawFd_ = -1;
    struct TermState;
    TermState* saved_ = nullptr;
};

// Terminal cells taken by UTF-8 text: East Asian wide and full-width
// characters take two, combining marks none.
int DisplayWidth(std::string_view utf8);

// Splits one line of UTF-8 text into lines of at most `width` cells, at a
// space where there is one (the space is dropped), else between characters.
std::vector<std::string> WrapToWidth(std::string_view utf8, int width);

}  // namespace Quillan::Frontend
