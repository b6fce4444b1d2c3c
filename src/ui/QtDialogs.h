#pragma once
// Message boxes and links on Qt, callable from any thread.

#include "app/Views.h"
#include "ui/GuiGate.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantor {

class QtDialogs : public Dialogs {
public:
    // Create on the GUI thread. It must outlive every worker.
    QtDialogs();
    ~QtDialogs() override;

    void message(const std::string& text, Icon icon) override;
    Answer askYesNo(const std::string& text, Icon icon) override;
    Answer askYesNoDefaultNo(const std::string& text, Icon icon) override;
    Answer askYesNoCancel(const std::string& text, Icon icon) override;
    void openUrl(const std::string& url) override;
    std::string openFile(const FileDialogOptions& options) override;
    std::string saveFile(const FileDialogOptions& options) override;
    std::optional<std::string> prompt(const std::string& title, const std::string& message, const std::string& text,
                                      const std::string& hint) override;

    // The window the boxes are centred on (none: centred on the screen). GUI thread.
    void setParentWindow(QWidget* parent);

    // GUI thread, once the windows are about to go: every later call does nothing and
    // answers No, and a worker waiting for an answer gets No at once.
    void shutdown();

private:
    // The window a message box opens over: the window the person works in when the
    // main window owns it (the step editor, the settings window), so that closing the
    // box gives the focus back there; else the main window.
    QWidget* owner() const;
    std::string fileDialog(const FileDialogOptions& options, bool save);
    enum class Buttons { Ok, YesNo, NoYes, YesNoCancel }; // NoYes: No is the default
    Answer showBox(const std::string& text, Icon icon, Buttons buttons);

    std::unique_ptr<QObject> context_; // GUI-thread home of the queued calls
    GuiGate gate_;
    QPointer<QWidget> parent_;
};

} // namespace vantor
