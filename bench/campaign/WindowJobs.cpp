// The window's write paths: the real main window offscreen, its buttons clicked, its
// questions answered Yes, the real workers and main loop against the simulator. The
// window's last words are its status line and the messages it showed.

#include "Campaign.h"

#include "FakeViews.h"
#include "TestApp.h"

#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigChanges.h"
#include "config/ConfigFields.h"
#include "config/ConfigFile.h"
#include "config/DeviceDisplay.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"
#include "ui/DevicePage.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace vantor::campaign {

namespace {

using namespace std::chrono_literals;

DeviceConfig ConfigOf(const Content& c) {
    DeviceConfig config;
    config.deviceIp = Ipv4Value(c.ip);
    config.netmask = Ipv4Value(c.net);
    config.ampIp = Ipv4Value(c.ampIp);
    config.ampPort = c.ampPort;
    config.loadingMode = c.loading;
    return config;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The newest file with `extension` in the window's backups folder; "" for none.
std::string NewestBackup(const std::string& dir, const std::string& extension) {
    std::string newest;
    std::filesystem::file_time_type at{};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/backups", error)) {
        if (entry.path().extension() == extension && (newest.empty() || entry.last_write_time() >= at)) {
            newest = entry.path().string();
            at = entry.last_write_time();
        }
    }
    return newest;
}

// Whether the window's words after a configuration write name what the device holds:
// each field read back as other than written is named with its value, the fields the
// device did not answer for are named as unsure (they hold the old or the new value),
// and every other field holds what was written.
bool ConfigWordsNameIt(const Job& job, const Content& held, const std::string& words) {
    const DeviceConfig device = ConfigOf(held);
    const DeviceConfig asked = ConfigOf(job.asked);
    const DeviceConfig before = ConfigOf(job.before);
    if (Contains(words, "Save Config to Device failed: the connection was lost during the write.")) {
        // Each field named as sent holds its old or its new value, each named as not
        // sent its old one.
        const auto listed = [&](const std::string& head) {
            const std::size_t at = words.find(head);
            if (at == std::string::npos)
                return std::string();
            const std::size_t end = words.find('\n', at);
            return ", " + words.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size()) + ",";
        };
        const std::string sent = listed("Sent before the loss, the device may hold them or its old values: ");
        const std::string kept = listed("Not sent, the device keeps its old values: ");
        for (const ConfigFieldInfo& info : ConfigFields()) {
            // Named as on screen ("Vantor IP"), not by the wire's keys.
            const std::string name = ", " + FieldLabel(info.field) + ",";
            const std::string value = FieldText(device, info);
            const bool isBefore = value == FieldText(before, info);
            const bool isAsked = value == FieldText(asked, info);
            if (Contains(sent, name) ? !(isBefore || isAsked) : !(Contains(kept, name) && isBefore))
                return false;
        }
        return true;
    }
    if (!Contains(words, "Save Config to Device failed!") && !Contains(words, "Save Config to Device not verified!"))
        return false;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const std::string name(info.readCommand);
        const std::string value = FieldText(device, info);
        const bool named = Contains(words, "\n" + name + " is " + value + " on the device;");
        const bool unsure = Contains(words, "for " + name + ",") || Contains(words, "for " + name + " ") ||
                            Contains(words, ", " + name + " ") || Contains(words, ", " + name + ",") ||
                            Contains(words, "for " + name + "\n") || Contains(words, ", " + name + "\n") ||
                            Contains(words, "for " + name + ";") || Contains(words, ", " + name + ";");
        const bool isAsked = value == FieldText(asked, info);
        const bool isBefore = value == FieldText(before, info);
        if (!(isAsked || named || (unsure && isBefore)))
            return false;
    }
    return true;
}

// Whether "Write Script did not finish: slot N now holds steps 1 to K of M" (or "is now
// empty"), with "step K+1 may be stored too", names what the slot holds.
bool ScriptWordsNameIt(const Job& job, const Content& held, const std::string& words) {
    const std::string head = "Write Script did not finish: slot " + std::to_string(job.slot);
    const std::size_t at = words.find(head);
    if (at == std::string::npos)
        return false;
    int written = 0;
    const std::string rest = words.substr(at + head.size());
    if (!rest.starts_with(" is now empty") && std::sscanf(rest.c_str(), " now holds steps 1 to %d", &written) != 1)
        return false;
    const bool unsure = Contains(rest, "may be stored too");
    // The asked steps in order of their positions, the first `written` (or one more).
    for (int count : {written, unsure ? written + 1 : written}) {
        std::array<std::string, sim::kScriptSteps> expected{};
        int taken = 0;
        for (std::size_t p = 0; p < job.asked.slot.size() && taken < count; ++p) {
            if (!job.asked.slot[p].empty()) {
                expected[p] = job.asked.slot[p];
                ++taken;
            }
        }
        if (held.slot == expected)
            return true;
    }
    return false;
}

} // namespace

Verdict RunWindowJob(const Job& drawn, const std::string& dir) {
    Verdict verdict;
    Job job = drawn; // what is asked is what the window shows when the button is pressed
    const SimSetup setup{dir + "/vantor", dir + "/flash"};
    if (!PrepareMemory(job, setup.statePath))
        return {"setup", {"the device's memory could not be written"}};
    sim::SimServer server(SimOptionsFor(job, setup));
    std::string error;
    if (!server.start(&error))
        return {"setup", {"the simulator did not start: " + error}};

    test::RecordingDialogs dialogs; // every question answered Yes
    std::string status;
    {
        test::TestApp core(dialogs, dir);
        ProgramSettings settings = core.settings.get();
        settings.directconnect = 1; // a replugged device is connected again, as a person's window does
        settings.directrefresh = 0;
        settings.serial.port = setup.link;
        settings.serial.baud = 115200;
        core.settings.set(settings);
        core.settings.currentPort = setup.link;
        MainWindow window(core.ctx);
        core.views.setMain(&window);
        core.views.setProgress(&window.progressView());
        window.show();
        MainLoop loop(core.ctx);
        const auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
            const auto until = std::chrono::steady_clock::now() + limit;
            while (!done() && std::chrono::steady_clock::now() < until) {
                loop.runPass();
                QApplication::processEvents();
                std::this_thread::sleep_for(1ms);
            }
            return done();
        };
        const auto idle = [&] { return core.workers.running() == 0; };
        const auto click = [&](const char* name) {
            if (auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name)))
                button->click();
        };

        ConnectDevice(core.ctx, settings.serial);
        if (pump([&] { return core.state.connectionState.load() == ConnectionState::DeviceReady; }, 3s)) {
            window.findChild<QComboBox*>(QStringLiteral("scriptNumberList"))->setCurrentIndex(job.slot - 1);
            switch (job.path) {
            case Path::WindowConfig: {
                click("reloadButton");
                pump(idle, 10s);
                const DeviceConfig asked = ConfigOf(job.asked);
                window.devicePage().setAddresses(asked.deviceIp, asked.netmask, asked.ampIp);
                window.devicePage().setAmpPort(QString::number(asked.ampPort), false);
                // The loading mode is left as the window shows it: read from the device,
                // or the list's own entry when the read did not come through. That
                // entry goes out (the question before the write lists it).
                const int32_t shown = ConfigFromWindow(window.readWindow(), DeviceConfig{}).loadingMode;
                job.asked.loading = LoadingCodeSent(shown, core.state.scripting.load() == Scripting::Confirmed);
                click("programButton");
                break;
            }
            case Path::WindowScriptWrite: {
                auto* list = window.findChild<QListWidget*>(QStringLiteral("stepsList"));
                list->clear();
                for (const std::string& row : job.rows)
                    list->addItem(QString::fromStdString(row));
                click("writeScriptButton");
                break;
            }
            case Path::WindowScriptDelete:
                click("deleteFromDeviceButton");
                break;
            default:
                break;
            }
            pump(idle, 30s);
            pump([] { return false; }, 100ms); // the last calls of the workers shown
        }
        status = window.findChild<QLabel*>(QStringLiteral("statusText"))->text().toStdString();
        Disconnect(core.ctx);
        pump(idle, 5s);
        core.views.setMain(nullptr);
        core.views.setProgress(nullptr);
    }
    SettleAndStop(server);

    const std::optional<Content> held = HeldAfter(job, setup.statePath);
    if (!held)
        return {"setup", {"the device's memory cannot be read"}};
    std::string words = status;
    for (const std::string& message : dialogs.messageTexts())
        words += "\n" + message;
    const bool isOld = *held == job.before;
    const bool isNew = *held == job.asked;

    bool success = false;
    bool named = false;
    switch (job.path) {
    case Path::WindowConfig:
        success = status == "Save Config to Device...finsh!";
        verdict.outcome = success                            ? "ok"
                          : Contains(status, "not verified") ? "not verified"
                          : Contains(status, "failed")       ? "failed"
                                                             : "not written";
        named = ConfigWordsNameIt(job, *held, words);
        break;
    case Path::WindowScriptWrite:
        success = status == "Write Script...finsh!";
        verdict.outcome = success ? "ok" : Contains(words, "did not finish") ? "did not finish" : "not written";
        named = ScriptWordsNameIt(job, *held, words);
        break;
    case Path::WindowScriptDelete:
        success = status == "Device Script " + std::to_string(job.slot) + " is delete!";
        verdict.outcome = success ? "ok" : Contains(words, "Timeout!") ? "timeout" : "not deleted";
        break;
    default:
        break;
    }
    if (Contains(words, "Connection to the device lost!"))
        verdict.outcome += ", link lost";
    const std::string holds = "the device holds " + ContentText(*held) + "; it held " + ContentText(job.before) +
                              ", was asked for " + ContentText(job.asked) + "; the window said: " + words;
    if (success && !isNew)
        verdict.broken.push_back("success shown, but " + holds);
    if (!isOld && !isNew && !named)
        verdict.broken.push_back("neither old nor new, and not named: " + holds);

    // The backup, read back as the window loads a file.
    if (job.path == Path::WindowConfig) {
        if (const std::string kept = NewestBackup(dir, ".vntdev"); !kept.empty()) {
            const ConfigFileLoad load = LoadConfigFile(kept);
            Content read = job.before;
            read.ip = Ipv4Text(load.contents.deviceIp);
            read.net = Ipv4Text(load.contents.netmask);
            read.ampIp = Ipv4Text(load.contents.ampIp);
            read.ampPort = load.contents.ampPort;
            read.loading = load.contents.loadingMode;
            if (load.status != ConfigFileLoad::Status::Ok || read != job.before)
                verdict.broken.push_back("backup " + kept + " holds " + ContentText(read) + ", the device held " +
                                         ContentText(job.before));
        }
    } else if (job.path == Path::WindowScriptWrite) {
        // Asked "Write the script without a backup?" (a slot that could not be read or kept
        // first), the person said Yes: a change without a backup is theirs.
        const bool agreedWithoutBackup =
            std::any_of(dialogs.questions.begin(), dialogs.questions.end(),
                        [](const auto& q) { return Contains(q.text, "Write the script without a backup?"); });
        if (const std::string kept = NewestBackup(dir, ".vntscr"); !kept.empty()) {
            const ScriptLoad load = LoadScriptFile(kept);
            Content read = job.before;
            read.slot = SlotOf(load.rows);
            if (load.status != ScriptLoad::Status::Ok || read != job.before)
                verdict.broken.push_back("backup " + kept + " holds " + ContentText(read) + ", the device held " +
                                         ContentText(job.before));
        } else if (std::any_of(job.before.slot.begin(), job.before.slot.end(),
                               [](const std::string& s) { return !s.empty(); }) &&
                   !isOld && !agreedWithoutBackup) {
            verdict.broken.push_back("a slot that held steps was changed with no backup kept: " + holds);
        }
    }
    return verdict;
}

} // namespace vantor::campaign
