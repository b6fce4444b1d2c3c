// Vantor Config: creates the Qt application and hands the command line to start-up.

#include "app/ProgramSettings.h"
#include "app/Startup.h"
#include "app/Workers.h"
#include "config/ConfigTransfer.h"
#include "script/ScriptReplies.h"
#include "ui/MainWindow.h"
#include "ui/QtDialogs.h"
#include "ui/QtStartupUi.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (the terminal it was started from closed; not under
// nohup) end the program the way closing the main window does, so the port and the
// log file are closed properly; but a transfer under way is let run to its end first,
// so that a device is not left half-written: `begin` runs at once (no message box may
// hold the way out), `quit` once no worker runs, or after kLongestWait, or at a second
// signal. The handler only writes to a pipe; the work happens on the GUI thread.
constexpr std::chrono::seconds kLongestWait{30};

void QuitOnTerminate(QApplication& app, const vantor::Workers& workers, std::function<void()> begin,
                     std::function<void()> quit) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    auto* poll = new QTimer(&app);
    poll->setInterval(50);
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
    const auto end = [poll, quit] {
        poll->stop();
        quit();
    };
    QObject::connect(poll, &QTimer::timeout, &app, [&workers, deadline, end] {
        if (workers.running() == 0 || std::chrono::steady_clock::now() >= *deadline)
            end();
    });
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&workers, poll, deadline, begin, end] {
        char byte;
        while (::read(gSignalPipe[0], &byte, 1) > 0) {
        }
        if (poll->isActive() || workers.running() == 0) {
            begin();
            end();
            return;
        }
        begin();
        *deadline = std::chrono::steady_clock::now() + kLongestWait;
        poll->start();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction before {};
    if (sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}

// Gives the program its icon once the first window has been painted: looking the icon
// up in the icon theme takes longer than anything else the first frame would wait for,
// and a window shown without it takes it up when it comes.
class IconAfterFirstPaint final : public QObject {
public:
    explicit IconAfterFirstPaint(QApplication& app) : QObject(&app) { app.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.brekka.VantorConfig")));
            });
        }
        return false;
    }

private:
    bool done_ = false;
};

// The transfers above app/, handed to the main loop.
class ProgramHooks final : public vantor::TransferHooks {
public:
    void bind(vantor::Context& ctx) { ctx_ = &ctx; }
    // The start-up windows whose main window shows the read; nullptr once they are gone.
    void setUi(vantor::QtStartupUi* ui) { ui_ = ui; }
    void automaticConfigRead() override {
        // The window outlives the workers: start-up keeps it while one still runs.
        if (vantor::MainWindow* window = ui_ ? ui_->mainWindow() : nullptr)
            vantor::StartAutomaticConfigRead(*ctx_, *window);
    }
    bool configChangesUnwritten() override {
        vantor::MainWindow* window = ui_ ? ui_->mainWindow() : nullptr;
        return window && vantor::HoldsUnwrittenChanges(*window);
    }
    void settleCutWrite() override { vantor::SettleCutWrite(*ctx_); }
    void scriptReply(const std::string& line, vantor::ConnectionState state) override {
        vantor::HandleScriptReply(*ctx_, line, state);
    }

private:
    vantor::Context* ctx_ = nullptr;
    vantor::QtStartupUi* ui_ = nullptr;
};

// Every part the program shares. Worker threads are never joined and may outlive
// main(), so none of it is ever destroyed; this pointer keeps it reachable to the end.
vantor::Context* gContext = nullptr;

vantor::Context& BuildContext() {
    using namespace vantor;
    auto* state = new DeviceState;
    auto* settings = new SettingsStore;
    auto* dialogs = new QtDialogs;
    auto* log = new Log(*dialogs, state->serviceLevel, state->logging, [settings] { return settings->get().serial; });
    auto* hooks = new ProgramHooks;
    auto* ctx =
        new Context{*state, *settings, *log, *dialogs, *new ViewSlots, *new Link, *new Workers, *new LoopWake, *hooks};
    hooks->bind(*ctx);
    gContext = ctx;
    return *ctx;
}

} // namespace

int main(int argc, char** argv) {
    // Taken before Qt removes the options it knows from argv.
    const std::vector<std::string> args(argv + 1, argv + argc);

    // A shell user's --help or --version is answered before anything else happens, so
    // it needs no display and writes no settings file into the current folder. The
    // program's own switches ("-help" among them) are handled by start-up.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
        if (args[0] == "--version")
            std::printf("vantor-config %s\n", vantor::kProgramVersion);
        else
            std::printf("usage: vantor-config [-saveinfos | -service | -dfydfrp8032 | -help] [-log | -noconfig]\n"
                        "\n"
                        "Works in the current folder: settings file brk-cfgvnt.cnf, log files\n"
                        "CFGVN_LOG_*.txt, logo prog_logo3.png. vantor-config-launch starts it in\n"
                        "~/Vantor (or $VANTOR_HOME) instead. See vantor-config(1).\n");
        return 0;
    }

    QApplication app(argc, argv);
    // The launcher's own failure, shown in a window: a menu start shows no standard error.
    if (args.size() == 2 && args[0] == "--launcher-error") {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantor Config"), QString::fromStdString(args[1]),
                        QMessageBox::Ok);
        box.exec();
        return 1;
    }
    // The installed menu entry and icon carry this name: the desktop shows the entry's
    // name and icon for the window (on Wayland it matches the window by it).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.brekka.VantorConfig"));
    new IconAfterFirstPaint(app);

    vantor::Context& ctx = BuildContext();
    auto& hooks = static_cast<ProgramHooks&>(ctx.hooks);
    auto* dialogs = static_cast<vantor::QtDialogs*>(&ctx.dialogs);
    int code;
    {
        vantor::QtStartupUi ui(ctx);
        hooks.setUi(&ui);
        QuitOnTerminate(
            app, ctx.workers, [dialogs] { dialogs->shutdown(); }, [&ui] { ui.requestQuit(); });
        code = vantor::RunProgram(ctx, ui, args);
        hooks.setUi(nullptr);
    }
    dialogs->shutdown();
    return code;
}
