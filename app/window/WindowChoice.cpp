/*
 * Turns command-line arguments into a WindowChoice and then that choice into an open front end.
 * ParseWindowFlags runs first: it takes the window flags out of argv, stores their values and
 * hands back the first error text. OpenWindow reads the filled choice and tries a real window,
 * then an offscreen one if a screenshot was asked for. A null result with an empty error means the
 * terminal runs alone.
 */
#include "app/window/WindowChoice.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace Quillan::Frontend {

namespace {

// Accepts a whole decimal number within lo..hi. "12x" fails because strtol stops at the x and *end
// is not the terminator. On failure out keeps its old value.
bool ParseInt(const char* s, long lo, long hi, long& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

const char* WindowFlagsHelp() {
    return "  --frontend window|terminal   where to show the client (default: a window when a display\n"
           "                      is available, else the terminal; the text also goes to standard output)\n"
           "  --screenshot FILE.png   write what the window shows to FILE.png (also without a display)\n"
           "  --screenshot-after N    ... after N drawn frames (default: when the run ends)\n"
           "  --window-size WxH       the window's size in pixels (default 1280x720)\n"
           "  --font FILE             the font for the window's texts (default: the installed CJK font)\n";
}

// Compacts argv in place: i reads, w writes the arguments that are not window flags, and slot 0
// stays the program name. An error does not stop the loop, so later flags are still taken out and
// stored, but the first error text is the one returned.
std::string ParseWindowFlags(int& argc, char** argv, WindowChoice& choice) {
    int w = 1;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Consumes the next argument through ++i, whatever it looks like, so "--screenshot --font"
        // makes "--font" the file name. Returns null at the end of argv, after recording the
        // error.
        auto value = [&](const char* flag) -> const char* {
            if (i + 1 >= argc) {
                if (error.empty()) error = std::string(flag) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--frontend") {
            const char* v = value("--frontend");
            if (!v) continue;
            std::string_view s = v;
            if (s == "window") choice.kind = WindowChoice::Kind::Window;
            else if (s == "terminal") choice.kind = WindowChoice::Kind::Terminal;
            else if (error.empty()) error = "--frontend takes window or terminal, not \"" + std::string(s) + "\"";
        } else if (a == "--screenshot") {
            const char* v = value("--screenshot");
            if (!v) continue;
            choice.window.screenshotFile = v;
            // Found out now, not after a whole run whose picture cannot be kept.
            std::error_code ec;
            // A bare name such as "shot.png" has an empty parent path and means the current
            // directory, so the folder test below is skipped for it. The error_code overload
            // reports a bad path as "not a directory" instead of throwing.
            std::filesystem::path dir = std::filesystem::path(v).parent_path();
            if (choice.window.screenshotFile.empty()) {
                if (error.empty()) error = "--screenshot needs a file name";
            } else if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
                if (error.empty()) error = "--screenshot: there is no folder " + dir.string();
            }
        } else if (a == "--screenshot-after") {
            const char* v = value("--screenshot-after");
            long n = 0;
            if (!v) continue;
            if (!ParseInt(v, 1, 100000000, n)) {
                if (error.empty()) error = "--screenshot-after needs a number of frames from 1, not \"" + std::string(v) + "\"";
                continue;
            }
            choice.window.screenshotAfter = static_cast<int>(n);
        } else if (a == "--window-size") {
            const char* v = value("--window-size");
            if (!v) continue;
            std::string s = v;
            // "1280x720" splits at index 4 into "1280" and "720". With "1280x720x2" the second
            // part is "720x2", which ParseInt refuses for its trailing text.
            size_t x = s.find('x');
            long ww = 0, hh = 0;
            if (x == std::string::npos || !ParseInt(s.substr(0, x).c_str(), 1, 16384, ww) ||
                !ParseInt(s.substr(x + 1).c_str(), 1, 16384, hh)) {
                if (error.empty()) error = "--window-size takes WIDTHxHEIGHT (1 to 16384 each), not \"" + s + "\"";
                continue;
            }
            // Assigned only after both halves have parsed, so a bad height does not leave a new
            // width behind.
            choice.window.width = static_cast<int>(ww);
            choice.window.height = static_cast<int>(hh);
        } else if (a == "--font") {
            const char* v = value("--font");
            if (v) choice.window.fontFile = v;
        } else {
            argv[w++] = argv[i];
        }
    }
    argc = w;
    argv[w] = nullptr;
    // Checked after the loop so that the two screenshot flags may come in either order.
    if (error.empty() && choice.window.screenshotAfter > 0 && choice.window.screenshotFile.empty())
        error = "--screenshot-after needs --screenshot FILE.png";
    return error;
}

// A failed open is fatal only for an explicit Window. Under Auto it becomes a warning and control
// falls through to the screenshot case, so a non-null offscreen result can come back together with
// a warning.
std::unique_ptr<WindowFrontEnd> OpenWindow(const WindowChoice& choice, std::string& error, std::string& warning) {
    error.clear();
    warning.clear();
    // The display test matters only for Auto. An explicit Window goes straight to Open(), whose
    // text then says why it failed.
    bool wantWindow = choice.kind == WindowChoice::Kind::Window ||
                      (choice.kind == WindowChoice::Kind::Auto && WindowFrontEnd::DisplayAvailable());
    bool screenshot = !choice.window.screenshotFile.empty();
    if (wantWindow) {
        auto window = std::make_unique<WindowFrontEnd>(choice.window);
        std::string e = window->Open();
        if (e.empty()) return window;
        if (choice.kind == WindowChoice::Kind::Window) {
            error = e;
            return nullptr;
        }
        warning = e + "; showing the terminal only";
    }
    if (!screenshot) return nullptr;
    // Works on a copy because the choice is const; only the offscreen flag differs, so size, font
    // and screenshot settings carry over.
    WindowOptions offscreen = choice.window;
    offscreen.offscreen = true;
    auto window = std::make_unique<WindowFrontEnd>(offscreen);
    if (std::string e = window->Open(); !e.empty()) {
        error = e;
        return nullptr;
    }
    return window;
}

}  // namespace Quillan::Frontend
