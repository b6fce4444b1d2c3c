#pragma once
// The few interfaces through which the core reaches the screen. The Qt classes in
// ui/ implement them; tests implement them with small recording fakes.
//
// Every method may be called from any thread unless it says otherwise: the Qt
// binding hands the call to the GUI thread (blocking where an answer is needed).

#include "app/DeviceState.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

enum class Icon { None, Error, Warning, Information };
enum class Answer { Ok, Yes, No, Cancel };

// An open or save file dialog. `patterns` is a list of "Name|pattern" pairs joined by
// "|" ("All Data(*.*) |*.*|Vantor-Config(*.vntdev)|*.vntdev"); `selected` counts the
// pairs from 0.
struct FileDialogOptions {
    std::string title;
    std::string proposedName; // save only; "" proposes nothing
    std::string patterns;
    int selected = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box captioned with the program title and an OK button.
    virtual void message(const std::string& text, Icon icon) = 0;
    // A modal question captioned with the program title: Yes or No.
    virtual Answer askYesNo(const std::string& text, Icon icon) = 0;
    // The same with No as the button Enter and Space press first: for a question
    // whose Yes loses something, so that a key meant for the window behind does not
    // answer it.
    virtual Answer askYesNoDefaultNo(const std::string& text, Icon icon) = 0;
    // The same with a Cancel button as well.
    virtual Answer askYesNoCancel(const std::string& text, Icon icon) = 0;
    // Hands a web or mail address to the desktop; never waits, ignores failures.
    virtual void openUrl(const std::string& url) = 0;
    // A file dialog; the chosen path, or "" when cancelled. Main thread.
    virtual std::string openFile(const FileDialogOptions& options) = 0;
    virtual std::string saveFile(const FileDialogOptions& options) = 0;
    // A one-line text prompt titled `title`, prefilled with `text`; nullopt when
    // cancelled or closed. The field is named after `message`, or `title` when there is
    // none; `hint` tells what it takes (its tooltip and, for assistive tools, its
    // description). Main thread.
    virtual std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                              const std::string& text, const std::string& hint) = 0;
};

// What the main window shows. Texts are UTF-8 and always shown as plain text.
class MainView {
public:
    virtual ~MainView() = default;
    virtual void setStatusText(const std::string& text) = 0;
    // One line for the communication monitor; the newest line goes on top.
    virtual void addMonitorLine(const std::string& line) = 0;
    // "Reload Config" and "PROGRAMMED Config".
    virtual void setConfigButtonsEnabled(bool enabled) = 0;
    // Refills the port list with `ports`, selects entry `selected` (-1: none) and
    // enables either the port list with "Connect" or, when `linkOpen`, "Disconnect".
    virtual void showConnectionControls(const std::vector<std::string>& ports, int selected, bool linkOpen) = 0;
    // Brings the "Main" tab to the front.
    virtual void showMainTab() = 0;
    // The twelve script controls: shown and enabled, or hidden and disabled.
    virtual void setScriptControlsActive(bool active) = 0;
    // Unchecks "Scripting actived" without raising its event.
    virtual void uncheckScripting() = 0;
    // Shows the gadgets of a service level (never hides the full level's labels again).
    virtual void showServiceLevel(ServiceLevel level) = 0;
    // Appends one row to the steps list.
    virtual void appendStep(const std::string& step) = 0;
    // The number carried by the selected script-number entry, -1 when none.
    virtual int selectedScriptNumber() = 0;
};

// How a transfer opens the progress window.
struct ProgressOptions {
    std::string message;
    bool buttonEnabled = false;
    std::string buttonText = "Abort";
};

// The progress window of the device transfers.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void open(const ProgressOptions& options) = 0;
    virtual void update(int percent, bool buttonDisabled) = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
};

// Stand-ins that do nothing (questions are answered No): what the core talks to before a window exists and after
// it is gone. Test fakes derive from them and override what they record.
class NullDialogs : public Dialogs {
public:
    void message(const std::string&, Icon) override {}
    Answer askYesNo(const std::string&, Icon) override { return Answer::No; }
    Answer askYesNoDefaultNo(const std::string&, Icon) override { return Answer::No; }
    Answer askYesNoCancel(const std::string&, Icon) override { return Answer::No; }
    void openUrl(const std::string&) override {}
    std::string openFile(const FileDialogOptions&) override { return {}; }
    std::string saveFile(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&,
                                      const std::string&) override {
        return std::nullopt;
    }
};

// Keeps the last error the core reported, for code that has nobody to show a message
// box to (a device read in the background, a hall's device session).
class ErrorCatcher : public NullDialogs {
public:
    void message(const std::string& text, Icon icon) override {
        if (icon == Icon::Error)
            last = text;
    }
    std::string last;
};

class NullMainView : public MainView {
public:
    void setStatusText(const std::string&) override {}
    void addMonitorLine(const std::string&) override {}
    void setConfigButtonsEnabled(bool) override {}
    void showConnectionControls(const std::vector<std::string>&, int, bool) override {}
    void showMainTab() override {}
    void setScriptControlsActive(bool) override {}
    void uncheckScripting() override {}
    void showServiceLevel(ServiceLevel) override {}
    void appendStep(const std::string&) override {}
    int selectedScriptNumber() override { return -1; }
};

class NullProgressView : public ProgressView {
public:
    void open(const ProgressOptions&) override {}
    void update(int, bool) override {}
    void close() override {}
    bool isOpen() override { return false; }
};

// The current main and progress views. Workers reach them too, so the pointers are
// atomic; the windows behind them close their own gates at shutdown.
class ViewSlots {
public:
    MainView& main() { return *main_.load(); }
    ProgressView& progress() { return *progress_.load(); }
    // Main thread; nullptr puts the stand-in back.
    void setMain(MainView* view) { main_ = view ? view : &nullMain_; }
    void setProgress(ProgressView* view) { progress_ = view ? view : &nullProgress_; }

private:
    NullMainView nullMain_;
    NullProgressView nullProgress_;
    std::atomic<MainView*> main_{&nullMain_};
    std::atomic<ProgressView*> progress_{&nullProgress_};
};

} // namespace vantor
