#pragma once
// The windows of the start-up sequence on Qt.

#include "app/Startup.h"

#include <memory>

namespace vantor {

class LoopDriver;
class MainWindow;
class WindowActivation;

class QtStartupUi : public StartupUi {
public:
    // Needs a QApplication. Keeps the main window until it is destroyed, and beyond
    // while a worker still runs, so that a late view call meets a closed gate rather
    // than a destroyed window.
    explicit QtStartupUi(Context ctx);
    ~QtStartupUi() override;

    FirstStartAnswer runFirstStart(const std::string& logoPath) override;
    MainView* openMainWindow() override;
    void bindShortcuts() override;
    void runMainLoop() override;
    void closeMainWindow() override;

    MainWindow* mainWindow() const { return window_.get(); }

    // Ends the program from outside (SIGTERM): closes every window, ends the running
    // event loops, and lets no window of start-up open afterwards.
    void requestQuit();

private:
    bool quitting_ = false;
    Context ctx_;
    std::unique_ptr<WindowActivation> activation_; // outlives the windows
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LoopDriver> driver_;
};

} // namespace vantor
