/*
 * RecordingDialogs stores every message, question, URL, file dialog and prompt in public vectors.
 * It answers questions, file dialogs and prompts from queues that a test fills in beforehand, and
 * falls back to a fixed answer or a cancel once a queue is empty. RecordingMainView extends
 * NullMainView and keeps status texts, monitor lines, steps and control states. RecordingProgress
 * only tracks whether it is open and how many closes happened. The dialogs and the main view guard
 * their fields with a public mutex, which a test must take to read the fields directly; the
 * progress view has no lock.
 */
#pragma once
// Recording stand-ins for the windows, for tests of the core.

#include "app/Views.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::test {

class RecordingDialogs : public Dialogs {
public:
    struct Shown {
        std::string text;
        Icon icon;
        bool defaultNo = false; // a question whose first button is No
    };
    void message(const std::string& text, Icon icon) override {
        {
            std::lock_guard lock(mutex);
            messages.push_back({text, icon});
        }
        // The inner block ends before this, so the callback runs without the lock and may call
        // message() or other members again; std::mutex is not recursive.
        if (whileShown)
            whileShown(text); // what happens while the person reads the box
    }
    Answer askYesNo(const std::string& text, Icon icon) override { return asked(text, icon); }
    Answer askYesNoDefaultNo(const std::string& text, Icon icon) override { return asked(text, icon, true); }
    Answer askYesNoCancel(const std::string& text, Icon icon) override { return asked(text, icon); }
    // All three question kinds land here, and only askYesNoDefaultNo sets defaultNo. Queued
    // answers are used first in, first out: with answers {No, Yes} and answer Yes, the first
    // question gets No, the second Yes, and every later one Yes.
    Answer asked(const std::string& text, Icon icon, bool defaultNo = false) {
        std::lock_guard lock(mutex);
        questions.push_back({text, icon, defaultNo});
        if (!answers.empty()) {
            const Answer next = answers.front();
            answers.erase(answers.begin());
            return next;
        }
        return answer;
    }
    void openUrl(const std::string& url) override {
        std::lock_guard lock(mutex);
        urls.push_back(url);
    }
    // File dialogs and prompts answer from the queues below (empty: cancelled).
    std::string openFile(const FileDialogOptions& options) override { return fileAnswer(options); }
    std::string saveFile(const FileDialogOptions& options) override { return fileAnswer(options); }
    // The unnamed second argument is not recorded.
    std::optional<std::string> prompt(const std::string& title, const std::string&, const std::string& text,
                                      const std::string& hint) override {
        std::lock_guard lock(mutex);
        prompts.push_back({title, text, hint});
        // An empty queue answers nullopt, as a cancelled prompt would; a queued nullopt gives the
        // same result.
        if (promptAnswers.empty())
            return std::nullopt;
        auto given = promptAnswers.front();
        promptAnswers.erase(promptAnswers.begin());
        return given;
    }
    std::string fileAnswer(const FileDialogOptions& options) {
        std::lock_guard lock(mutex);
        fileDialogs.push_back(options);
        // An empty string stands for a cancelled dialog.
        if (fileAnswers.empty())
            return {};
        std::string chosen = fileAnswers.front();
        fileAnswers.erase(fileAnswers.begin());
        return chosen;
    }
    std::vector<std::string> messageTexts() {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (auto& m : messages)
            texts.push_back(m.text);
        return texts;
    }

    std::mutex mutex;
    Answer answer = Answer::Yes;
    std::vector<Answer> answers;                        // the next questions' answers, in order; then `answer`
    std::function<void(const std::string&)> whileShown; // runs inside message()
    std::vector<Shown> messages, questions;
    std::vector<std::string> urls;
    std::vector<FileDialogOptions> fileDialogs;
    std::vector<std::string> fileAnswers;
    struct Prompt {
        std::string title, text, hint;
    };
    std::vector<Prompt> prompts;
    std::vector<std::optional<std::string>> promptAnswers;
};

class RecordingMainView : public NullMainView {
public:
    void setStatusText(const std::string& text) override {
        // The temporary lock from lock() lives to the end of this full expression, so push_back
        // runs under the mutex; onStatus is called after the lock is released, so it may call back
        // into the view.
        lock(), status.push_back(text);
        if (onStatus)
            onStatus(text);
    }
    void addMonitorLine(const std::string& line) override { lock(), monitor.push_back(line); }
    void setConfigButtonsEnabled(bool enabled) override { lock(), configButtons = enabled; }
    // selectedPort stays -2 until the first call.
    void showConnectionControls(const std::vector<std::string>& list, int selected, bool open) override {
        std::lock_guard l(mutex);
        ports = list;
        selectedPort = selected;
        linkOpen = open;
    }
    void setScriptControlsActive(bool active) override { lock(), scriptControls = active; }
    void uncheckScripting() override { lock(), scriptingUnchecked = true; }
    void showServiceLevel(ServiceLevel level) override { lock(), serviceLevels.push_back(level); }
    void appendStep(const std::string& step) override { lock(), steps.push_back(step); }
    // Read without the lock, so a test sets scriptNumber before the core asks for it.
    int selectedScriptNumber() override { return scriptNumber; }

    std::vector<std::string> statusTexts() {
        std::lock_guard l(mutex);
        return status;
    }
    std::vector<std::string> monitorLines() {
        std::lock_guard l(mutex);
        return monitor;
    }

    std::mutex mutex;
    std::function<void(const std::string&)> onStatus; // runs inside setStatusText, on its thread
    std::vector<std::string> status, monitor, steps, ports;
    std::vector<ServiceLevel> serviceLevels;
    int selectedPort = -2;
    bool linkOpen = false;
    // These are int rather than bool so that -1 can mean never set; a call stores the bool as 0 or
    // 1.
    int configButtons = -1;  // -1: never set
    int scriptControls = -1; // -1: never set
    bool scriptingUnchecked = false;
    int scriptNumber = 1;

private:
    // Holds the mutex for the rest of the full expression it appears in.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }
};

class RecordingProgress : public NullProgressView {
public:
    // The options are ignored; only the open state is kept.
    void open(const ProgressOptions&) override { opened = true; }
    // Counts every close, even one made while nothing is open.
    void close() override { opened = false, ++closes; }
    bool isOpen() override { return opened; }
    bool opened = false;
    int closes = 0;
};

} // namespace vantor::test
