#include "ui/QtStartupUi.h"

#include "app/Core.h"
#include "ui/FirstStartWindow.h"
#include "ui/Fonts.h"
#include "ui/LoopDriver.h"
#include "ui/MainWindow.h"
#include "ui/QtDialogs.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEventLoop>

namespace vantor {

QtStartupUi::QtStartupUi(Core& core) : core_(core) {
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
    if (core_.workersRunning() > 0) {
        // A worker still running may reach the window through the Core at any time;
        // left alive behind its closed gate, it turns every such call into a no-op.
        static_cast<void>(window_.release());
        return;
    }
    core_.setMainView(nullptr);
    core_.setProgressView(nullptr);
}

void QtStartupUi::requestQuit() {
    quitting_ = true;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

int QtStartupUi::runFirstStart(const RgbaImage& logo) {
    if (quitting_)
        return 0;
    FirstStartWindow window(logo);
    QEventLoop loop;
    QObject::connect(&window, &FirstStartWindow::finished, &loop, [&loop] { loop.quit(); });
    window.show();
    loop.exec();
    return window.result();
}

MainView* QtStartupUi::openMainWindow() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(core_);
        window_->adjustSize();
        CenterOnScreen(*window_);
        core_.setMainView(window_.get());
        core_.setProgressView(&window_->progressView());
        // Message boxes then sit over the main window instead of the screen's middle.
        if (auto* dialogs = dynamic_cast<QtDialogs*>(&core_.dialogs))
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
    driver_ = std::make_unique<LoopDriver>(core_);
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
