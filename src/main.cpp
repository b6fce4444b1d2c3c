// Vantor Config: creates the Qt application and hands the command line to start-up.

#include "app/Core.h"
#include "app/Startup.h"
#include "ui/QtDialogs.h"
#include "ui/QtStartupUi.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the program the way closing the main window does, so the
// port and the log file are closed properly. The handler only writes to a pipe; the
// work happens on the GUI thread.
void QuitOnTerminate(QApplication& app, std::function<void()> quit) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [quit = std::move(quit)] {
        char byte;
        while (::read(gSignalPipe[0], &byte, 1) > 0) {
        }
        quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // Taken before Qt removes the options it knows from argv.
    const std::vector<std::string> args(argv + 1, argv + argc);

    QApplication app(argc, argv);

    // Worker threads are never joined; they may outlive main(). So the objects they
    // reach are never destroyed, and the dialogs stop showing anything at shutdown.
    static auto* dialogs = new vantor::QtDialogs;
    static auto* core = new vantor::Core(*dialogs);
    int code;
    {
        vantor::QtStartupUi ui(*core);
        QuitOnTerminate(app, [&ui] {
            dialogs->shutdown(); // no message box may hold the way out
            ui.requestQuit();
        });
        code = vantor::RunProgram(*core, ui, args);
    }
    dialogs->shutdown();
    return code;
}
