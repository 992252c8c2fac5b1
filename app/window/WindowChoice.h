#pragma once
// The programs' choice of front end: `--frontend window|terminal` (default:
// the window where a display is available, the terminal otherwise) and the
// window's flags. The terminal front end keeps writing its text to standard
// output beside a window, so logs and scripts read the same lines either way.

#include <memory>
#include <string>

#include "app/window/WindowFrontEnd.h"

namespace Quillan::Frontend {

struct WindowChoice {
    enum class Kind { Auto, Window, Terminal };
    Kind kind = Kind::Auto;
    WindowOptions window;
};

// Takes the window flags out of argv ("--frontend", "--screenshot",
// "--screenshot-after", "--window-size", "--font") and sets them in
// `choice`. Returns an error text naming the flag, or empty. "--help" stays
// in argv for the program.
std::string ParseWindowFlags(int& argc, char** argv, WindowChoice& choice);
const char* WindowFlagsHelp();

// The window the choice asks for, open: a window for `Window`, and for
// `Auto` where a display is available; a screenshot without a window draws
// offscreen. Null when the terminal alone is the front end. A window asked
// for that cannot open is an error; for `Auto` it is a warning (`warning`),
// and the terminal goes on alone.
std::unique_ptr<WindowFrontEnd> OpenWindow(const WindowChoice& choice, std::string& error, std::string& warning);

}  // namespace Quillan::Frontend
