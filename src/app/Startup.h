#pragma once
// The program's start-up sequence: command line, settings, port search, first start,
// main window, direct connect, main loop.

#include "app/Context.h"

#include <string>
#include <vector>

namespace vantor {

// How the first-start window ended.
enum class FirstStartAnswer { CannotOpen = -1, Closed = 0, Start = 2 };

// The windows start-up needs; ui/ implements it with Qt.
class StartupUi {
public:
    virtual ~StartupUi() = default;
    // Runs the first-start window, with the logo file at `logoPath`, until it closes.
    virtual FirstStartAnswer runFirstStart(const std::string& logoPath) = 0;
    // Opens the main window (menus as the settings and service level ask) and
    // returns its view, or nullptr when it could not be opened.
    virtual MainView* openMainWindow() = 0;
    // Binds the main window's keyboard shortcuts.
    virtual void bindShortcuts() = 0;
    // Runs the main loop until the main window's handler ends the program.
    virtual void runMainLoop() = 0;
    // Closes the main window after the main loop has ended.
    virtual void closeMainWindow() = 0;
};

// Runs start-up and the main loop; returns the exit code. `args` excludes the
// program name. Files are read and written in `folder`.
int RunProgram(Context& ctx, StartupUi& ui, const std::vector<std::string>& args, const std::string& folder = ".");

} // namespace vantor
