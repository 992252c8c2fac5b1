/*
 * Turns the active canvases and the topmost shown dialog into rows of text once a frame, and turns
 * typed keys into dialog answers. Tick is the main path: ReadKeys fills pendingKeys_, Collect
 * walks the canvases into sorted lines, DrawTerminal or DrawPlain writes them, and HandleDialogs
 * uses up the keys last, so a dialog is drawn before it is answered. OpenScreen changes the
 * terminal's mode and cursor and CloseScreen puts them back; copies in globals let signal handlers
 * and the exit hook do the same. Drawing in place relies on drawn_ holding the rows now on the
 * screen.
 */
#include "app/frontend/TerminalFrontEnd.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ModalDialog.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"

namespace Quillan::Frontend {

using namespace virel;

// Keeps termios out of the header. RawMode allocates it on first use and the destructor deletes
// it.
struct TerminalFrontEnd::TermState {
    termios saved{};
};

namespace {

// What an interrupted run must put back: the input terminal's mode and the
// cursor. Kept where a signal handler can reach it.
termios gSavedMode{};
// What SuspendAndResume sets again after a stop.
termios gRawMode{};
// -1 means there is nothing to put back; the handlers test both descriptors before touching the
// terminal.
volatile std::sig_atomic_t gInputFd = -1;
volatile std::sig_atomic_t gOutputFd = -1;
// Set when the terminal may no longer show what was drawn: the program came
// back from a stop (the shell wrote below the screen) or the window changed size.
volatile std::sig_atomic_t gResumed = 0;
volatile std::sig_atomic_t gResized = 0;

// Runs inside signal handlers and at exit, so it uses tcsetattr and write, which a handler may
// call, and no stdio.
void RestoreTerminal() {
    if (gInputFd >= 0) tcsetattr(gInputFd, TCSANOW, &gSavedMode);
    if (gOutputFd >= 0) {
        static const char show[] = "\x1b[?25h";
        ssize_t ignored = ::write(gOutputFd, show, sizeof show - 1);
        (void)ignored;
    }
}

// Raising the signal again under its default action lets the process end by that signal, so its
// parent sees an interrupted run and not an ordinary exit code.
extern "C" void RestoreAndReraise(int sig) {
    RestoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Ctrl-Z: the shell gets its terminal back while the client is stopped, and
// the client takes it again when it continues.
extern "C" void SuspendAndResume(int sig) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back at the end.
    int savedErrno = errno;
    RestoreTerminal();
    std::signal(sig, SIG_DFL);
    // A signal can be blocked while its own handler runs. Without the unblocking, the raise would
    // stay pending and the stop would come after the terminal had been taken again.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);  // stops here until SIGCONT
    // The default action was needed for the stop itself; without this line the next Ctrl-Z would
    // stop the client with the terminal still raw.
    std::signal(sig, SuspendAndResume);
    if (gInputFd >= 0) tcsetattr(gInputFd, TCSANOW, &gRawMode);
    if (gOutputFd >= 0) {
        static const char hide[] = "\x1b[?25l";
        ssize_t ignored = ::write(gOutputFd, hide, sizeof hide - 1);
        (void)ignored;
    }
    errno = savedErrno;
}

// These two handlers just set a flag; DrawTerminal acts on it and clears it at its next call.
extern "C" void NoteResumed(int) { gResumed = 1; }
extern "C" void NoteResized(int) { gResized = 1; }

// The handlers serve the whole process, so they are installed once, however many screens are
// opened.
void GuardTerminal() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RestoreTerminal);
    // std::signal returns the previous handler. A signal ignored from the start, such as SIGHUP
    // under nohup, is set back to ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (std::signal(sig, RestoreAndReraise) == SIG_IGN) std::signal(sig, SIG_IGN);
    if (std::signal(SIGTSTP, SuspendAndResume) == SIG_IGN) std::signal(SIGTSTP, SIG_IGN);
    // Restarting, not failing, the calls they interrupt.
    struct sigaction note {};
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    note.sa_handler = NoteResumed;
    sigaction(SIGCONT, &note, nullptr);
    note.sa_handler = NoteResized;
    sigaction(SIGWINCH, &note, nullptr);
}

}  // namespace

// Decodes each character from its lead byte and adds its cells. For example E6 97 A5 gives 0x65E5,
// which lies in 0x4E00 to 0x9FFF and counts two; C3 A9 gives 0xE9 and counts one.
int DisplayWidth(std::string_view s) {
    int width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 0x6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 0xE) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 0x1E) { cp = c & 0x07; n = 4; }
        else { ++i; ++width; continue; }  // a stray byte shows as one cell
        // A sequence cut off by the end of the text counts as one cell, and stopping here keeps
        // the loop below from reading past the end.
        if (i + n > s.size()) { width += 1; break; }
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Control characters take no cell.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x200B || (cp >= 0xFE00 && cp <= 0xFE0F)) continue;
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
                    (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
                    (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                    (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Fills a line character by character and breaks when the next one does not fit. With width 5, "ab
// cde" has "ab cd" in the line when "e" arrives; the space at index 2 splits it, "ab" goes out,
// and "cd" stays to receive "e".
std::vector<std::string> WrapToWidth(std::string_view s, int width) {
    std::vector<std::string> out;
    if (width < 1) width = 1;
    std::string line;
    int lineWidth = 0;
    size_t lastSpace = std::string::npos;  // in `line`
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off at the end is taken as the bytes that are left; DisplayWidth counts
        // it as one cell.
        n = std::min(n, s.size() - i);
        std::string_view ch = s.substr(i, n);
        i += n;
        int w = DisplayWidth(ch);
        // An empty line takes any character, even a two-cell one at width 1; otherwise an empty
        // row would go out before it.
        if (lineWidth + w > width && !line.empty()) {
            if (ch == " ") {  // a space at the break goes
                out.push_back(line);
                line.clear();
                lineWidth = 0;
                lastSpace = std::string::npos;
                continue;
            }
            // A space at index 0 is no break point, since breaking there would put out an empty
            // row.
            if (lastSpace != std::string::npos && lastSpace > 0) {
                out.push_back(line.substr(0, lastSpace));
                line = line.substr(lastSpace + 1);
            } else {
                out.push_back(line);
                line.clear();
            }
            lineWidth = DisplayWidth(line);
            // The remembered index belonged to the line before the cut and means nothing in the
            // new one.
            lastSpace = std::string::npos;
        }
        if (ch == " ") lastSpace = line.size();
        line += ch;
        lineWidth += w;
    }
    // Pushed even when empty, so a blank line in a text stays a row.
    out.push_back(line);
    return out;
}

namespace {

// Counts cells, not bytes, so box borders line up after wide characters. Text already at or over
// the width comes back unchanged.
std::string Pad(const std::string& s, int width) {
    int w = DisplayWidth(s);
    return w >= width ? s : s + std::string(static_cast<size_t>(width - w), ' ');
}

// Gives one more line than there are newlines: "a\r\nb" becomes "a" and "b", and an empty string
// one empty line.
std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// For titles and captions, where a line break would split a button or an entry in answers_.
std::string OneLine(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// Looks at the object itself and all its parents. Visit stops at a dialog below a canvas; this
// finds one at or above it, and DialogLines draws its text instead.
bool InsideDialog(const Transform& t) {
    for (const Transform* p = &t; p; p = p->parent())
        if (auto d = p->sceneObject().GetComponent<ModalDialog>(); d && d->enabled()) return true;
    return false;
}

// One output line with its sort keys: top and left are screen positions, and order is the visit
// count that settles ties.
struct Item {
    float top;
    float left;
    int order;
    std::string key;
    std::string text;
    bool progress;
    int percent;
};

// Writes into the vector owned by Collect. One collector visits all canvases, so order keeps
// rising from one canvas to the next.
struct Collector {
    std::vector<Item>* out;
    int barWidth;
    int order = 0;

    // Walks depth first. The clip is passed by value, so a mask narrows it for its own subtree and
    // not for siblings. An inactive object ends the walk for everything below it.
    void Visit(Transform& t, bool clipped, Rect clip) {
        SceneObject& obj = t.sceneObject();
        if (!obj.activeSelf()) return;
        if (auto d = obj.GetComponent<ModalDialog>(); d && d->enabled()) return;
        if (auto mask = obj.GetComponent<RectMask2D>(); mask && mask->enabled()) {
            Rect r = mask->screenRect();
            if (clipped) {
                float x0 = std::max(clip.xMin(), r.xMin()), y0 = std::max(clip.yMin(), r.yMin());
                float x1 = std::min(clip.xMax(), r.xMax()), y1 = std::min(clip.yMax(), r.yMax());
                // Masks that do not meet give an empty rectangle, not a negative one: a clip of x
                // 0 to 10 and a mask of 20 to 30 give x0 = 20 and x1 = 10, kept as 20 to 20.
                clip = Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
            } else {
                clip = r;
            }
            clipped = true;
        }
        Rect r = RectTransformUtility::ScreenRect(t);
        // A rectangle without size is judged by whether its corner lies in the clip. An object
        // outside the clip is left out, but unless it is a slider or button its children are still
        // visited.
        bool visible = !clipped || r.Overlaps(clip) || (r.width == 0 && r.height == 0 && clip.Contains(r.min()));
        std::string id = std::to_string(obj.GetInstanceID());
        if (auto s = obj.GetComponent<Slider>(); s && s->isActiveAndEnabled()) {
            if (visible) {
                // With a bar of 40 cells, 0.45 gives 45 percent, 18 filled cells and 22 empty
                // ones.
                int percent = static_cast<int>(std::lround(s->normalizedValue() * 100));
                int filled = static_cast<int>(std::lround(s->normalizedValue() * barWidth));
                std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                                  std::string(static_cast<size_t>(barWidth - filled), '-') + "]";
                char pct[16];
                // The percentage is padded to three digits, so from 0 to 100 this part takes five
                // cells and the line keeps its length.
                std::snprintf(pct, sizeof pct, " %3d%%", percent);
                out->push_back({r.yMax(), r.xMin(), order++, "slider:" + id, bar + pct, true, percent});
            }
            return;  // the fill and handle belong to the bar
        }
        if (auto b = obj.GetComponent<Button>(); b && b->isActiveAndEnabled()) {
            if (visible) {
                std::string cap = OneLine(b->Caption());
                out->push_back({r.yMax(), r.xMin(), order++, "button:" + id, "[ " + cap + " ]", false, 0});
            }
            // Nothing below a button is visited, so a Text there does not show up as a second
            // line.
            return;
        }
        if (auto text = obj.GetComponent<Text>(); text && text->isActiveAndEnabled() && visible &&
                                                   !text->text().empty()) {
            // Lines of one text share the same position; order keeps them in sequence through the
            // sort.
            for (auto& line : SplitLines(text->text()))
                out->push_back({r.yMax(), r.xMin(), order++, "text:" + id + ":" + std::to_string(order), line, false, 0});
        }
        for (Transform* c : t.children()) Visit(*c, clipped, clip);
    }
};

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(FrontEndOptions options) : options_(options) {
    // A null stream means stdout.
    if (!options_.out) options_.out = stdout;
    if (options_.barWidth < 1) options_.barWidth = 1;
    // DrawPlain divides by this step, so it must not be zero.
    if (options_.progressStep < 1) options_.progressStep = 1;
    switch (options_.mode) {
        case FrontEndOptions::Mode::Terminal: terminal_ = true; break;
        case FrontEndOptions::Mode::Plain: terminal_ = false; break;
        case FrontEndOptions::Mode::Auto: terminal_ = isatty(fileno(options_.out)) != 0; break;
    }
}

// Detach closes the screen of an attached front end; CloseScreen covers a caller that opened it
// without Attach and otherwise returns at once. saved_ goes last because leaving raw mode reads
// it.
TerminalFrontEnd::~TerminalFrontEnd() {
    Detach();
    CloseScreen();
    delete saved_;
}

void TerminalFrontEnd::Attach() {
    if (attached()) return;
    // The hooks capture this, so they must be removed before the object goes; the destructor does
    // so through Detach.
    earlyHook_ = Runtime::AddHook(FramePhase::Early, [this] { ReadKeys(); });
    lateHook_ = Runtime::AddHook(FramePhase::Late, [this] { Tick(); });
    OpenScreen();
}

void TerminalFrontEnd::Detach() {
    if (!attached()) return;
    Runtime::RemoveHook(earlyHook_);
    Runtime::RemoveHook(lateHook_);
    // attached() reads lateHook_, so -1 also allows a later Attach.
    earlyHook_ = lateHook_ = -1;
    CloseScreen();
}

void TerminalFrontEnd::OpenScreen() {
    if (screenOpen_) return;
    screenOpen_ = true;
    if (terminal_) {
        // The handlers and the descriptor are in place before the cursor is hidden, so an
        // interruption right after that still brings it back.
        GuardTerminal();
        gOutputFd = fileno(options_.out);
        std::fputs("\x1b[?25l", options_.out);
        std::fflush(options_.out);
    }
    // Plain mode takes raw input too, as dialogs are answered by single keys there as well.
    RawMode(true);
}

void TerminalFrontEnd::CloseScreen() {
    if (!screenOpen_) return;
    screenOpen_ = false;
    RawMode(false);
    if (terminal_) {
        std::fputs("\x1b[?25h", options_.out);
        std::fflush(options_.out);
        // Cleared after the cursor is shown, so a signal arriving before that can still restore
        // it.
        gOutputFd = -1;
    }
}

// ReadKeys sets inputFd to -1 at the end of input, so this can turn false during a run.
bool TerminalFrontEnd::interactive() const { return options_.inputFd >= 0 && isatty(options_.inputFd); }

// Asked anew at each call, so a changed window size is picked up without any stored width.
int TerminalFrontEnd::Columns() const {
    if (options_.columns > 0) return options_.columns;
    winsize ws{};
    if (ioctl(fileno(options_.out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void TerminalFrontEnd::RawMode(bool on) {
    if (on && !rawMode_) {
        // Input that is not a terminal keeps its mode; rawMode_ stays false, so the later
        // switch-off does nothing.
        if (options_.inputFd < 0 || !isatty(options_.inputFd)) return;
        if (!saved_) saved_ = new TermState;
        if (tcgetattr(options_.inputFd, &saved_->saved) != 0) return;
        termios raw = saved_->saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // keep ISIG: Ctrl-C still works
        // With both values at zero a read returns at once with whatever has been typed, so a frame
        // does not wait for a key.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        GuardTerminal();
        // Both modes are stored before gInputFd is set, as a handler that sees a valid descriptor
        // uses them right away.
        gSavedMode = saved_->saved;
        gRawMode = raw;
        gInputFd = options_.inputFd;
        if (tcsetattr(options_.inputFd, TCSANOW, &raw) == 0) {
            rawMode_ = true;
            // Kept apart from options_.inputFd, which ReadKeys may set to -1 before the mode is
            // restored.
            rawFd_ = options_.inputFd;
        } else {
            gInputFd = -1;
        }
    } else if (!on && rawMode_) {
        tcsetattr(rawFd_, TCSANOW, &saved_->saved);
        gInputFd = -1;
        rawFd_ = -1;
        rawMode_ = false;
    }
}

void TerminalFrontEnd::PressKey(char key) { pendingKeys_ += key; }

void TerminalFrontEnd::ReadKeys() {
    if (options_.inputFd < 0) return;
    // A zero timeout makes poll return at once, and the loop drains what is waiting. POLLHUP is
    // accepted too, so that the read can report the end of input.
    pollfd p{options_.inputFd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        char buf[64];
        ssize_t n = ::read(options_.inputFd, buf, sizeof buf);
        if (n <= 0) {
            options_.inputFd = -1;  // end of input: no more keys
            return;
        }
        pendingKeys_.append(buf, static_cast<size_t>(n));
    }
}

// Gathers the visible controls and sorts them into reading order. The bar shrinks with the
// terminal: at 40 columns it gets min(40, 32) = 32 cells, and with brackets and percentage the
// line takes 39.
std::vector<TerminalFrontEnd::Line> TerminalFrontEnd::Collect() const {
    std::vector<Item> items;
    // On a terminal the bar and its " 100%" fit in a row: "[" + bar + "]" + 5.
    int barWidth = terminal_ ? std::max(1, std::min(options_.barWidth, Columns() - 1 - 7)) : options_.barWidth;
    Collector col{&items, barWidth};
    for (Canvas* c : Canvas::RootCanvases()) {
        c->UpdateRootRect();
        if (InsideDialog(c->transform())) continue;
        col.Visit(c->transform(), false, {});
    }
    // Top to bottom, then left to right; rows within a unit count as one.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // Rounding each side gives an order that sort can rely on, which "closer than one unit"
        // would not. Tops of 100.4 and 99.6 both become 100 and count as one row; a larger top
        // comes first.
        float ta = std::round(a.top), tb = std::round(b.top);
        if (ta != tb) return ta > tb;
        if (a.left != b.left) return a.left < b.left;
        return a.order < b.order;
    });
    std::vector<Line> out;
    for (auto& i : items) out.push_back({i.key, i.text, i.progress, i.percent});
    return out;
}

// Wraps the three parts first, then sizes the box to its widest row, so short dialogs get a narrow
// box. With a text width of 20, the rule and each text row take 24 cells.
std::vector<std::string> TerminalFrontEnd::DialogLines(ModalDialog& dialog, int maxWidth) const {
    // The box takes four cells beside its text: "| " and " |".
    int inner = std::max(8, maxWidth - 4);
    auto wrapped = [inner](const std::string& text) {
        std::vector<std::string> out;
        for (auto& line : SplitLines(text))
            for (auto& part : WrapToWidth(line, inner)) out.push_back(part);
        return out;
    };
    std::vector<std::string> title = wrapped(OneLine(dialog.Title()));
    std::string buttons;
    for (size_t i = 0; i < dialog.ButtonCount(); ++i) {
        if (i) buttons += "   ";
        // The number shown is the digit key that HandleDialogs maps back to this index, for the
        // first nine buttons.
        buttons += "[" + std::to_string(i + 1) + "] " + OneLine(dialog.ButtonCaption(i));
    }
    std::vector<std::string> buttonLines = wrapped(buttons);
    std::vector<std::string> content = wrapped(dialog.Content());
    int width = 0;
    for (auto* part : {&title, &buttonLines, &content})
        for (auto& l : *part) width = std::max(width, DisplayWidth(l));
    std::string rule = "+" + std::string(static_cast<size_t>(width + 2), '-') + "+";
    std::vector<std::string> out;
    out.push_back(rule);
    for (auto& l : title) out.push_back("| " + Pad(l, width) + " |");
    out.push_back("|" + std::string(static_cast<size_t>(width + 2), '-') + "|");
    for (auto& l : content) out.push_back("| " + Pad(l, width) + " |");
    out.push_back("| " + Pad("", width) + " |");
    for (auto& l : buttonLines) out.push_back("| " + Pad(l, width) + " |");
    out.push_back(rule);
    return out;
}

std::vector<std::string> TerminalFrontEnd::ScreenLines() const {
    std::vector<std::string> out;
    for (auto& l : Collect()) out.push_back(l.text);
    // The last dialog in the list is the one HandleDialogs answers, so it is the one shown.
    auto shown = ModalDialog::Shown();
    if (!shown.empty())
        for (auto& l : DialogLines(*shown.back(), terminal_ ? Columns() - 1 : 1 << 20)) out.push_back(l);
    if (!footer_.empty()) out.push_back(footer_);
    return out;
}

void TerminalFrontEnd::DrawTerminal(const std::vector<std::string>& lines, const std::vector<std::string>& above) {
    // Each row stays below the last column, so no terminal wraps it on its
    // own and backing up over the rows drawn lands where the screen starts.
    int width = std::max(1, Columns() - 1);
    std::vector<std::string> rows;
    for (auto& l : lines)
        for (auto& part : WrapToWidth(l, width)) rows.push_back(part);
    // Each row ends with a newline, so the cursor rests just below the last row and the number of
    // rows is the distance back up.
    int up = static_cast<int>(drawn_.size());
    if (gResumed) {
        // Back from a stop: the shell wrote below the old screen; draw anew here.
        gResumed = 0;
        // Nothing old is backed over after a stop, so a size change noted meanwhile needs no
        // handling of its own.
        gResized = 0;
        up = 0;
        drawn_.clear();
    } else if (gResized) {
        // A terminal that reflows its rows to the new width (tmux) shows the
        // old rows on more lines.
        gResized = 0;
        up = 0;
        // Rounds up to the lines each old row now fills. In a window of 60 columns width is 59,
        // and an old row of 79 cells gives (79 + 59) / 60 = 2; an empty row still counts one.
        for (auto& row : drawn_) up += std::max(1, (DisplayWidth(row) + width) / (width + 1));
        drawn_.clear();
    }
    // An unchanged screen writes nothing.
    if (rows == drawn_ && above.empty()) return;
    // The rows are overwritten in place and only what lies below the new
    // screen is cleared: clearing from the screen's top would make some
    // terminals keep a copy of every frame in their scroll-back.
    std::string s;
    if (up > 0) s += "\r\x1b[" + std::to_string(up) + "A";
    // Report lines go where the old screen began and the screen moves below them. They are not
    // kept in drawn_, so later draws leave them alone.
    for (auto& l : above)
        for (auto& part : WrapToWidth(l, width)) s += part + "\x1b[K\n";
    // Clearing to the end of the row removes what a longer old row left behind.
    for (auto& l : rows) s += l + "\x1b[K\n";
    s += "\x1b[J";
    std::fputs(s.c_str(), options_.out);
    std::fflush(options_.out);
    drawn_ = rows;
}

std::vector<std::string> TerminalFrontEnd::TerminalRows(const std::vector<Line>& lines, ModalDialog* top) const {
    std::vector<std::string> all;
    for (auto& l : lines) all.push_back(l.text);
    if (top)
        for (auto& l : DialogLines(*top, Columns() - 1)) all.push_back(l);
    if (!footer_.empty()) all.push_back(footer_);
    return all;
}

// Can be called outside Tick, so it updates the canvases itself before collecting the lines to
// redraw.
void TerminalFrontEnd::PrintAbove(const std::string& text) {
    if (!terminal_ || !screenOpen_) {
        std::fprintf(options_.out, "%s\n", text.c_str());
        std::fflush(options_.out);
        return;
    }
    Canvas::UpdateAll();
    auto shown = ModalDialog::Shown();
    DrawTerminal(TerminalRows(Collect(), shown.empty() ? nullptr : shown.back()), SplitLines(text));
}

// Remembers what was last printed for each control and skips it while it stays the same.
void TerminalFrontEnd::DrawPlain(const std::vector<Line>& lines, ModalDialog* dialog) {
    bool wrote = false;
    for (auto& l : lines) {
        if (l.progress) {
            // With a step of 10, 45 and 49 percent both give 4 and print once; 50 gives 5 and
            // prints again.
            int step = l.percent / options_.progressStep;
            // The end gets a step of its own. With a step of 30, 90 and 100 percent would both
            // give 3; here 100 gives 4 and is printed.
            if (l.percent >= 100) step = 100 / options_.progressStep + 1;
            auto it = printedStep_.find(l.key);
            if (it != printedStep_.end() && it->second == step) continue;
            printedStep_[l.key] = step;
        } else {
            auto it = printed_.find(l.key);
            if (it != printed_.end() && it->second == l.text) continue;
            printed_[l.key] = l.text;
        }
        std::fprintf(options_.out, "%s\n", l.text.c_str());
        wrote = true;
    }
    // The same dialog object can be shown again, so the show count is compared along with the
    // address.
    if (dialog && (dialog != printedDialog_ || dialog->showCount() != printedDialogShow_)) {
        int width = options_.columns > 0 ? options_.columns : 1 << 20;
        for (auto& l : DialogLines(*dialog, width)) std::fprintf(options_.out, "%s\n", l.c_str());
        printedDialog_ = dialog;
        printedDialogShow_ = dialog->showCount();
        wrote = true;
    }
    // The footer shares the map with the controls; their keys begin with "button:" or "text:", so
    // "footer" cannot clash.
    if (!footer_.empty() && printed_["footer"] != footer_) {
        printed_["footer"] = footer_;
        std::fprintf(options_.out, "%s\n", footer_.c_str());
        wrote = true;
    }
    if (wrote) std::fflush(options_.out);
}

void TerminalFrontEnd::Answer(ModalDialog& dialog, size_t index) {
    // Title and caption are read before the answer is given, so the record holds what was on the
    // screen even if answering changes the dialog.
    std::string title = OneLine(dialog.Title());
    std::string caption = OneLine(dialog.ButtonCaption(index));
    // A refused answer leaves no record and prints nothing.
    if (!dialog.Answer(index)) return;
    answers_.push_back(title + " -> " + caption);
    if (!terminal_) {
        std::fprintf(options_.out, "> %s%s\n", caption.c_str(), options_.autoYes ? " (--yes)" : "");
        std::fflush(options_.out);
    }
    // The next dialog shown by the same object is new to the plain output.
    printedDialog_ = nullptr;
}

void TerminalFrontEnd::HandleDialogs() {
    auto shown = ModalDialog::Shown();
    ModalDialog* top = shown.empty() ? nullptr : shown.back();
    if (!top) {
        pendingKeys_.clear();  // keys typed with no dialog shown are not kept for later
        return;
    }
    if (options_.autoYes && top->ButtonCount() > 0) {
        pendingKeys_.clear();
        Answer(*top, 0);
        return;
    }
    // Waiting keys come first, as PressKey can supply them without a terminal. The address and
    // show count limit the callback to once per showing.
    if (pendingKeys_.empty() && options_.onUnanswerable && !interactive() &&
        (top != unanswerableDialog_ || top->showCount() != unanswerableShow_)) {
        unanswerableDialog_ = top;
        unanswerableShow_ = top->showCount();
        options_.onUnanswerable(*top);
        return;
    }
    while (!pendingKeys_.empty()) {
        char k = pendingKeys_.front();
        pendingKeys_.erase(0, 1);
        // Escape alone picks the second button, but it also starts the codes of arrow keys. For
        // "\x1b[A" the loop below stops at "A" and both remaining characters are dropped;
        // "\x1b[3~" ends at "~".
        if (k == '\x1b') {
            if (!pendingKeys_.empty() && (pendingKeys_.front() == '[' || pendingKeys_.front() == 'O')) {
                // An escape sequence (arrow keys and the like): skip it.
                size_t end = 1;
                while (end < pendingKeys_.size() && !std::isalpha(static_cast<unsigned char>(pendingKeys_[end])) &&
                       pendingKeys_[end] != '~')
                    ++end;
                pendingKeys_.erase(0, std::min(end + 1, pendingKeys_.size()));
                continue;
            }
            if (top->ButtonCount() > 1) { Answer(*top, 1); return; }
            continue;
        }
        // Stays -1 for a key without a meaning. Such a key, or one for a button the dialog lacks,
        // is dropped and the next is tried.
        long index = -1;
        if (k == '\n' || k == '\r' || k == 'y' || k == 'Y') index = 0;
        else if (k == 'n' || k == 'N') index = 1;
        else if (k >= '1' && k <= '9') index = k - '1';
        if (index >= 0 && static_cast<size_t>(index) < top->ButtonCount()) {
            Answer(*top, static_cast<size_t>(index));
            return;  // one answer per frame; the next dialog gets the next keys
        }
    }
}

void TerminalFrontEnd::Tick() {
    // Read here as well as in the early hook, so a caller that runs Tick itself gets its keys too.
    ReadKeys();
    Canvas::UpdateAll();
    auto lines = Collect();
    auto shown = ModalDialog::Shown();
    ModalDialog* top = shown.empty() ? nullptr : shown.back();
    if (terminal_) {
        DrawTerminal(TerminalRows(lines, top));
    } else {
        DrawPlain(lines, top);
    }
    // Comes after drawing, so even a dialog answered at once by autoYes has been written out.
    HandleDialogs();
}

const char* TerminalFrontEnd::FlagsHelp() {
    return "  --yes, -y   answer every prompt with its first button (unattended runs)\n"
           "  --plain     write plain lines even on a terminal\n"
           "  --tty       redraw in place even when the output is not a terminal\n";
}

// Moves the kept arguments down in place, with w never ahead of i. "prog --yes run" ends as "prog
// run" with argc 2. Of --plain and --tty, the last one given wins.
bool TerminalFrontEnd::ParseFlags(int& argc, char** argv, FrontEndOptions& options) {
    int w = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--yes" || a == "-y") options.autoYes = true;
        else if (a == "--plain") options.mode = FrontEndOptions::Mode::Plain;
        else if (a == "--tty") options.mode = FrontEndOptions::Mode::Terminal;
        else {
            if (a == "--help" || a == "-h") ok = false;
            argv[w++] = argv[i];
        }
    }
    argc = w;
    // Keeps the C rule that argv[argc] is null for the shortened list.
    argv[w] = nullptr;
    return ok;
}

}  // namespace Quillan::Frontend
