#pragma once
// The windows of the start-up sequence on Qt.

#include "app/Startup.h"

#include <memory>

namespace vantor {

class Core;
class LoopDriver;
class MainWindow;

class QtStartupUi : public StartupUi {
public:
    // Needs a QApplication. Keeps its windows until it is destroyed, so a worker
    // that still holds the view meets a closed gate, not a destroyed window.
    explicit QtStartupUi(Core& core);
    ~QtStartupUi() override;

    int runFirstStart(const RgbaImage& logo) override;
    MainView* openMainWindow() override;
    void bindShortcuts() override;
    void runMainLoop() override;
    void closeMainWindow() override;

    MainWindow* mainWindow() const { return window_.get(); }

private:
    Core& core_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LoopDriver> driver_;
};

} // namespace vantor
