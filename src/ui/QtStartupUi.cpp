#include "ui/QtStartupUi.h"

#include "ui/FirstStartWindow.h"
#include "ui/Fonts.h"
#include "ui/LoopDriver.h"
#include "ui/MainWindow.h"
#include "ui/QtDialogs.h"
#include "ui/WindowActivation.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEventLoop>

namespace vantor {

QtStartupUi::QtStartupUi(Context ctx) : ctx_(ctx), activation_(std::make_unique<WindowActivation>()) {
    LoadFonts();
    // The program ends when the main window's handler says so, not when the
    // first-start window (the only window at that time) closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtStartupUi::~QtStartupUi() {
    driver_.reset();
    if (!window_)
        return;
    window_->shutdown();
    if (ctx_.workers.running() > 0) {
        // A worker still running may reach the window through the views at any time;
        // left alive behind its closed gate, it turns every such call into a no-op.
        static_cast<void>(window_.release());
        return;
    }
    ctx_.views.setMain(nullptr);
    ctx_.views.setProgress(nullptr);
}

void QtStartupUi::requestQuit() {
    quitting_ = true;
    // Each window is asked on its own: closeAllWindows() stops at the first that stays
    // (the About window closes only by its button), and the main window would stay too.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->close();
    QCoreApplication::quit();
}

FirstStartAnswer QtStartupUi::runFirstStart(const std::string& logoPath) {
    if (quitting_)
        return FirstStartAnswer::Closed;
    FirstStartWindow window(QString::fromStdString(logoPath));
    QEventLoop loop;
    QObject::connect(&window, &FirstStartWindow::finished, &loop, [&loop] { loop.quit(); });
    window.show();
    loop.exec();
    return window.result();
}

MainView* QtStartupUi::openMainWindow() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(ctx_);
        window_->adjustSize();
        CenterOnScreen(*window_);
        ctx_.views.setMain(window_.get());
        ctx_.views.setProgress(&window_->progressView());
        // Message boxes then sit over the main window instead of the screen's middle.
        if (auto* dialogs = dynamic_cast<QtDialogs*>(&ctx_.dialogs))
            dialogs->setParentWindow(window_.get());
    }
    window_->show();
    return window_.get();
}

void QtStartupUi::bindShortcuts() {
    if (window_)
        window_->bindShortcuts();
}

void QtStartupUi::runMainLoop() {
    if (quitting_ || !window_ || !window_->isVisible())
        return;
    driver_ = std::make_unique<LoopDriver>(ctx_);
    const auto quit = QObject::connect(window_.get(), &MainWindow::closed, qApp, &QCoreApplication::quit);
    QApplication::exec();
    QObject::disconnect(quit);
    driver_.reset();
}

void QtStartupUi::closeMainWindow() {
    if (!window_)
        return;
    // Workers may still hold the view: close its gate, keep the object until we go.
    window_->shutdown();
    window_->hide();
}

} // namespace vantor
