#pragma once
// The few interfaces through which the core reaches the screen. The Qt classes in
// ui/ implement them; tests implement them with small recording fakes.
//
// Every method may be called from any thread unless it says otherwise: the Qt
// binding hands the call to the GUI thread (blocking where an answer is needed).

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

enum class Icon { None, Error, Warning, Information };
enum class Answer { Ok, Yes, No, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box captioned with the program title and an OK button.
    virtual void message(const std::string& text, Icon icon) = 0;
    // A modal Yes/No (or Yes/No/Cancel) question captioned with the program title.
    virtual Answer ask(const std::string& text, Icon icon, bool withCancel) = 0;
    // Hands a web or mail address to the desktop; never waits, ignores failures.
    virtual void openUrl(const std::string& url) = 0;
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
    // enables either the port list with "Connect" or, when `linkOpen`, "Disconnect"
    // and brings the "Main" tab to the front.
    virtual void showConnectionControls(const std::vector<std::string>& ports, int selected,
                                        bool linkOpen) = 0;
    // The twelve script controls: shown and enabled, or hidden and disabled.
    virtual void setScriptControlsActive(bool active) = 0;
    // Unchecks "Scripting actived" without raising its event.
    virtual void uncheckScripting() = 0;
    // Shows the gadgets of a service level (never hides the level-2 labels again).
    virtual void showServiceLevel(int level) = 0;
    // Appends one row to the steps list.
    virtual void appendStep(const std::string& step) = 0;
    // The number carried by the selected script-number entry, -1 when none.
    virtual int selectedScriptNumber() = 0;
};

// The progress window of the device transfers.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void open(const std::string& message, bool buttonDisabled, const std::string& buttonText) = 0;
    virtual void update(int percent, bool buttonDisabled) = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
};

} // namespace vantor
