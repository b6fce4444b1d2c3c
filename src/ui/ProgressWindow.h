#pragma once
// The progress window of the device transfers: a borderless child of the main window.

#include "app/Views.h"
#include "ui/GuiGate.h"

#include <QWidget>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantor {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    // Built once, hidden; `parent` is the main window it is centred over.
    explicit ProgressWindow(QWidget* parent);

    // GUI thread.
    void openWith(const QString& message, bool buttonDisabled, const QString& buttonText);
    void applyUpdate(int percent, bool buttonDisabled);
    void closeWindow();
    // Any thread.
    bool isOpen() const { return open_.load(); }

signals:
    // The user closed the open window: its button or its close box. A running script
    // transfer takes it as "Abort".
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buttonPressed();

    QLabel* message_;
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* button_;
    // The button state the last update applied, kept across windows for the whole
    // run: a new window does not reset it, so an update asking for the state last
    // applied changes nothing even where the new window started otherwise.
    bool lastAppliedDisabled_ = false;
    std::atomic<bool> open_{false};
};

// ProgressView on a ProgressWindow, callable from any thread.
class QtProgressView : public ProgressView {
public:
    explicit QtProgressView(ProgressWindow& window);

    void open(const ProgressOptions& options) override;
    void update(int percent, bool buttonDisabled) override;
    void close() override;
    bool isOpen() override;

    // GUI thread, before the window goes: every later call is a no-op.
    void shutdown();

private:
    ProgressWindow& window_;
    GuiGate gate_;
};

} // namespace vantor
