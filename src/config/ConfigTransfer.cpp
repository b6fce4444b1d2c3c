#include "config/ConfigTransfer.h"

#include "app/DisplayRules.h"
#include "app/ReplyDispatcher.h"
#include "app/Session.h"
#include "app/WindowHistory.h"
#include "config/ConfigChanges.h"
#include "config/ConfigFields.h"
#include "config/ConfigFile.h"
#include "config/ConfigHistory.h"

#include <array>
#include <ctime>
#include <optional>
#include <thread>

namespace vantor {

namespace {

using namespace std::chrono_literals;

void Pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Progress of a window this transfer opened; a silent transfer leaves any other
// transfer's window alone.
class Progress {
public:
    Progress(Context& ctx, bool reports) : ctx_(ctx), reports_(reports) {}
    void operator()(int percent) {
        if (reports_)
            ctx_.progress().update(percent, true);
    }
    // The last step: full bar, a moment to see it, then the main loop closes the window.
    // The hold goes after the close request, so a transfer started next opens the
    // window after the request and drops it (OpenTransferProgress).
    void finish(LinkHold* hold) {
        if (reports_) {
            ctx_.progress().update(100, true);
            Pause(250ms);
            ctx_.state.progressClose = ProgressClose::Requested;
            ctx_.wake();
        }
        if (hold)
            hold->release();
    }

private:
    Context& ctx_;
    bool reports_;
};

// The read's queries in sending order (ConfigReadCommands) with the progress each one
// reports (0: none) and the pause after it.
struct ReadStep {
    int progress;
    std::chrono::milliseconds pause;
};
constexpr std::array<ReadStep, 9> kReadSteps{{
    {0, 60ms},   // the empty line
    {5, 60ms},   // IP
    {10, 60ms},  // NET
    {15, 60ms},  // AMPIP
    {20, 60ms},  // AMPPORT
    {25, 60ms},  // AMPLOADING
    {30, 60ms},  // TEMP
    {35, 100ms}, // LOADTOPRESET
    {40, 0ms},   // /ss/chip
}};

// The write's commands before the loading mode (ConfigWriteCommands) and their progress.
constexpr std::array<int, 5> kWriteProgress{0, 30, 40, 50, 60};

// Waits until the read's answers are in, the link is gone, or the deadline passes.
void AwaitReadAnswers(Context& ctx, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline && ctx.state.connected.load()) {
        if (ctx.state.allReadRepliesSeen() && ctx.state.connectionState.load() != ConnectionState::ReceivingChip)
            return;
        Pause(10ms);
    }
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// A device given 0.0.0.0 as its address or netmask is no longer reachable on the
// network; such fields are what a read of a silent device leaves. True to go on.
bool ConfirmZeroAddresses(Context& ctx, const DeviceConfig& config) {
    std::vector<std::string> zero;
    if (config.deviceIp == 0)
        zero.emplace_back("the device IP");
    if (config.netmask == 0)
        zero.emplace_back("the netmask");
    if (zero.empty())
        return true;
    std::string what = Joined(zero, " and ");
    what[0] = 'T';
    // No first: Enter on the question before it must not carry on through this one.
    return ctx.dialogs.askYesNoDefaultNo(what + (zero.size() > 1 ? " are" : " is") +
                                             " 0.0.0.0: the device can then no longer be reached over the network. "
                                             "Program it anyway?",
                                         Icon::Warning) == Answer::Yes;
}

// Keeps the read as what the device holds, once it has answered for every stored
// field: a write keeps it as its backup.
void KeepWhatWasRead(Context& ctx, const DeviceConfig& config) {
    if ((ctx.state.readReplies.load() & kStoredFieldReplies) != kStoredFieldReplies)
        return;
    ctx.state.setLastRead({config, ctx.state.chip().serial, ctx.state.linkSession.load()});
}

// `config` with the loading code the device will be sent.
DeviceConfig AsSent(Context& ctx, DeviceConfig config) {
    config.loadingMode = LoadingCodeSent(config.loadingMode, ctx.state.scripting.load() == Scripting::Confirmed);
    return config;
}

// Saves the configuration last read from this device as a backup before a write. The
// file written, or "" when there is none; nullopt when it could not be saved and the
// person would rather not write without it. Main thread.
std::optional<std::string> BackUpDevice(Context& ctx) {
    const std::optional<ConfigReading> read = ctx.state.lastRead();
    if (!read) {
        // Nothing known of what the device holds, so nothing to keep.
        LogInfo(ctx, "PROCEDURE#No backup before the write: nothing was read from the device since it was connected");
        return std::string();
    }
    const WindowBackup saved = KeepWindowBackup(ctx, read->serial, ctx.link.portName(), 0, kConfigFileExtension,
                                                SerializeConfigFile(read->serial, read->config));
    if (!saved.path.empty()) {
        LogInfo(ctx, "PROCEDURE#Backup of the device's configuration: " + saved.path);
        return saved.path;
    }
    if (ctx.dialogs.askYesNo("The configuration on the device can't be kept before the write:\n" + saved.problem +
                                 "\nProgram the device without a backup?",
                             Icon::Warning) != Answer::Yes)
        return std::nullopt;
    LogInfo(ctx, "PROCEDURE#No backup before the write: " + saved.problem);
    return std::string();
}

// Asks the device for the five stored fields again, 60 ms apart as a read does, and
// waits for the answers within a read's bound. The answer marks of the fields that
// came back. No wake-up line: the write's lines went out whole just before.
template <class Send> uint32_t ReadFieldsBack(Context& ctx, Send& send) {
    const auto start = std::chrono::steady_clock::now();
    ctx.state.readReplies = 0;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        send(std::string(info.readCommand));
        Pause(60ms);
    }
    const auto deadline = start + kReadAnswerDeadline;
    while (std::chrono::steady_clock::now() < deadline && ctx.state.connected.load() &&
           (ctx.state.readReplies.load() & kStoredFieldReplies) != kStoredFieldReplies)
        Pause(10ms);
    return ctx.state.readReplies.load() & kStoredFieldReplies;
}

} // namespace

void ReadConfigFromDevice(Context& ctx, ConfigView& view, bool silent) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    // The automatic read gives way quietly: whatever holds the link was asked for.
    std::shared_ptr<LinkHold> hold = silent ? LinkHold::Take(ctx.state) : HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (!silent) {
        if (ctx.dialogs.askYesNo("Really read config from device? This overwrite the current configure!",
                                 Icon::Information) != Answer::Yes)
            return;
        OpenTransferProgress(ctx, {.message = "Read from device...", .buttonEnabled = false});
    }
    ctx.workers.start([ctx, &view, silent, hold]() mutable { ReadConfigWorker(ctx, view, silent, hold); });
}

void ReadConfigWorker(Context ctx, ConfigView& view, bool silent, std::shared_ptr<LinkHold> hold) {
    ctx.state.clearConfigAndPresets();
    ctx.state.readReplies = 0;
    Progress progress(ctx, !silent);
    progress(2);
    const std::vector<std::string> commands = ConfigReadCommands();
    for (std::size_t i = 0; i < commands.size() && i < kReadSteps.size(); ++i) {
        SendCommand(ctx, commands[i]);
        if (kReadSteps[i].progress > 0)
            progress(kReadSteps[i].progress);
        Pause(kReadSteps[i].pause);
    }
    const ShowAfter after = silent ? ShowAfter::SilentRead : ShowAfter::Read;
    ctx.workers.start([ctx, &view, after, hold]() mutable { ShowDeviceData(ctx, view, after, hold); });
}

void ShowDeviceData(Context ctx, ConfigView& view, ShowAfter after, std::shared_ptr<LinkHold> hold) {
    const auto start = std::chrono::steady_clock::now();
    Progress progress(ctx, after == ShowAfter::Read);
    if (after != ShowAfter::FileLoad) {
        Pause(300ms);
        AwaitReadAnswers(ctx, start + kReadAnswerDeadline);
        // A chip block without its end line would keep every later reply from the
        // keyword table; the read that asked for it is over.
        ConnectionState chip = ConnectionState::ReceivingChip;
        ctx.state.connectionState.compare_exchange_strong(chip, ConnectionState::DeviceReady);
    }
    const DeviceConfig config = ctx.state.config();
    if (after != ShowAfter::FileLoad) {
        KeepWhatWasRead(ctx, config);
        // The values about to be shown come from the device connected now.
        ctx.state.setShownSerial(ctx.state.chip().serial);
    }
    const DeviceDisplay display = DeviceDisplayFor(config, ctx.state.chip());

    view.showDeviceAddresses(display.deviceIp, display.netmask);
    progress(50);
    view.showDeviceInfo(display.info);
    progress(65);
    view.showAmplifier(display.ampIp, display.ampPortText, display.defaultPort);
    progress(85);
    view.showLoadingMode(display.loading);
    ctx.state.scripting = display.loading.action == LoadingModeAction::Scripting ? Scripting::Awaited : Scripting::Off;
    UpdateScriptControls(ctx);
    view.showTemperature(display.temperatureText);
    if (after != ShowAfter::FileLoad)
        view.markFieldsAsOnDevice();
    // A field without an answer shows 0; the status line must not call that a success.
    const std::vector<std::string> missing =
        after == ShowAfter::FileLoad ? std::vector<std::string>{} : UnansweredReadQueries(ctx.state.readReplies.load());
    ctx.view().setStatusText(missing.empty() ? "Refresh...finsh!"
                                             : "Refresh...no answer for " + Joined(missing, ", ") + "!");
    progress.finish(hold.get());
}

void StartAutomaticConfigRead(Context& ctx, ConfigView& view) {
    // Off the main thread: the dispatcher must not sleep.
    ctx.workers.start([ctx, &view]() mutable {
        Pause(50ms);
        // The link may have gone in the meantime; a silent read then does nothing.
        if (!ctx.state.connected.load())
            return;
        if (std::shared_ptr<LinkHold> hold = LinkHold::Take(ctx.state))
            ReadConfigWorker(ctx, view, true, std::move(hold));
    });
}

namespace {

// The question's first lines when the values shown came from another device than the
// one the write goes to.
std::string DeviceChangeLines(Context& ctx, const std::string& target) {
    const std::string shown = ctx.state.shownSerial();
    if (shown.empty() || target.empty() || shown == target)
        return "";
    return AnotherDeviceText(target, shown) + ".\nThe write goes to " + target + ", not to " + shown + ".\n\n";
}

// Asks before a write of `toWrite` to the device `read` was taken from, then keeps what
// it holds as a backup. The backup file ("" for none); nullopt when the person stops.
// Any thread: the questions go through the dialogs.
std::optional<std::string> ConfirmWrite(Context& ctx, const ConfigReading& read, const DeviceConfig& toWrite) {
    if (ctx.dialogs.askYesNo(DeviceChangeLines(ctx, read.serial) +
                                 "Really programmed config to device? This can not be reversed. All data on the "
                                 "device will be overwritten!\n\n" +
                                 Joined(WriteQuestionLines(read.config, AsSent(ctx, toWrite)), "\n"),
                             Icon::Warning) != Answer::Yes)
        return std::nullopt;
    if (!ConfirmZeroAddresses(ctx, toWrite))
        return std::nullopt;
    return BackUpDevice(ctx);
}

// Worker: a write to a device whose values were not read on this link reads them (and
// its serial number) first, so that the question shows what changes, a backup keeps
// what it holds and the history files the write under the device it goes to. The
// window's fields stay as the person left them.
void ReadThenWriteWorker(Context ctx, std::shared_ptr<LinkHold> hold, ConfigView& view, const WindowConfig& shown) {
    ctx.state.clearConfigAndPresets();
    ctx.state.readReplies = 0;
    const std::vector<std::string> commands = ConfigReadCommands();
    for (std::size_t i = 0; i < commands.size() && i < kReadSteps.size() && ctx.state.connected.load(); ++i) {
        SendCommand(ctx, commands[i]);
        if (kReadSteps[i].progress > 0)
            ctx.progress().update(kReadSteps[i].progress, true);
        Pause(kReadSteps[i].pause);
    }
    AwaitReadAnswers(ctx, std::chrono::steady_clock::now() + kReadAnswerDeadline);
    ConnectionState chip = ConnectionState::ReceivingChip;
    ctx.state.connectionState.compare_exchange_strong(chip, ConnectionState::DeviceReady);
    KeepWhatWasRead(ctx, ctx.state.config());
    const std::optional<ConfigReading> read = ctx.state.lastRead();
    ctx.progress().close();
    if (!read || read->serial.empty()) {
        ctx.view().setStatusText("Save Config to Device...failed!");
        hold->release();
        if (!ctx.state.connected.load())
            return; // the lost link is reported as such; nothing went out
        const std::vector<std::string> missing = UnansweredReadQueries(ctx.state.readReplies.load());
        ReportError(ctx, !read ? "Nothing was written: the device did not answer for " + Joined(missing, ", ") +
                                     " when its values were read to keep them before the write."
                               : "Nothing was written: the device did not tell its serial number, so the write "
                                 "would have no device to be filed under.");
        return;
    }
    LogInfo(ctx, "PROCEDURE#Read before the write: " + read->serial);
    const DeviceConfig toWrite = ConfigFromWindow(shown, ctx.state.config());
    const std::optional<std::string> backup = ConfirmWrite(ctx, *read, toWrite);
    if (!backup)
        return;
    OpenTransferProgress(ctx, {.message = "Save to device...", .buttonEnabled = false});
    ctx.state.updateConfig([&shown](DeviceConfig& record) { record = ConfigFromWindow(shown, record); });
    WriteConfigWorker(ctx, std::move(hold), *backup, view, shown);
}

} // namespace

void WriteConfigToDevice(Context& ctx, ConfigView& view) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    std::shared_ptr<LinkHold> hold = HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    // Checked before anything is asked or sent: the device takes any number it is sent.
    const WindowConfig shown = view.readWindow();
    if (!AmpPortWritable(shown)) {
        ReportError(ctx, "The AMP PORT must be a number from 1 to 65535!");
        return;
    }
    const std::optional<ConfigReading> read = ctx.state.lastRead();
    if (!read || read->serial.empty()) {
        OpenTransferProgress(ctx, {.message = "Read from device...", .buttonEnabled = false});
        ctx.workers.start([ctx, hold, &view, shown]() mutable { ReadThenWriteWorker(ctx, hold, view, shown); });
        return;
    }
    const std::optional<std::string> backup = ConfirmWrite(ctx, *read, ConfigFromWindow(shown, ctx.state.config()));
    if (!backup)
        return;
    OpenTransferProgress(ctx, {.message = "Save to device...", .buttonEnabled = false});
    const WindowConfig written = TakeConfigFromWindow(ctx, view);
    ctx.workers.start([ctx, hold, backup = *backup, &view, written]() mutable {
        WriteConfigWorker(ctx, hold, backup, view, written);
    });
}

WindowConfig TakeConfigFromWindow(Context& ctx, ConfigView& view) {
    Pause(1ms);
    const WindowConfig window = view.readWindow();
    ctx.state.updateConfig([&window](DeviceConfig& record) { record = ConfigFromWindow(window, record); });
    return window;
}

bool HoldsUnwrittenChanges(ConfigView& view) {
    // Compared as the values a write would send: a port text hidden behind the default
    // box, or "0502" for "502", is no change.
    const DeviceConfig shown = ConfigFromWindow(view.readWindow(), DeviceConfig{});
    const DeviceConfig onDevice = ConfigFromWindow(view.fieldsAsOnDevice(), DeviceConfig{});
    return shown.deviceIp != onDevice.deviceIp || shown.netmask != onDevice.netmask || shown.ampIp != onDevice.ampIp ||
           shown.ampPort != onDevice.ampPort || shown.loadingMode != onDevice.loadingMode;
}

namespace {

HistoryEntry ConfigWriteEntry(Context& ctx, const std::optional<ConfigReading>& before, const DeviceConfig& sent,
                              std::string_view result, const std::string& backup, const std::string& message) {
    HistoryEntry entry;
    // Filed under the device the write went to: the one read before it on this link.
    entry.serial = before ? before->serial : std::string();
    entry.port = ctx.link.portName();
    entry.what = "configuration";
    entry.fields = ConfigHistoryFields(before ? std::optional(before->config) : std::nullopt, sent);
    entry.result = std::string(result);
    entry.backup = backup;
    entry.message = message;
    return entry;
}

// Adds the write's line to the device's history.
void RecordConfigWrite(Context& ctx, const std::optional<ConfigReading>& before, const DeviceConfig& sent,
                       std::string_view result, const std::string& backup, const std::string& message) {
    RecordWindowWrite(ctx, ConfigWriteEntry(ctx, before, sent, result, backup, message));
}

constexpr const char* kCutMessage = "the connection was lost during the write";
constexpr const char* kSettledAfterCut =
    "the connection was lost during the write, and the device was read once it was back";

} // namespace

// What a write cut off by a lost link left: the first `sent` fields went out and may
// be held, the rest were not sent. The fields go by their names on the Main tab.
std::string WriteCutText(std::size_t sent) {
    std::vector<std::string> mayHold, kept;
    for (const ConfigFieldInfo& info : ConfigFields())
        (mayHold.size() < sent ? mayHold : kept).push_back(FieldLabel(info.field));
    std::string text = "Save Config to Device failed: the connection was lost during the write.";
    if (!mayHold.empty())
        text += "\nSent before the loss, the device may hold them or its old values: " + Joined(mayHold, ", ");
    if (!kept.empty())
        text += "\nNot sent, the device keeps its old values: " + Joined(kept, ", ");
    return text;
}

void WriteConfigWorker(Context ctx, std::shared_ptr<LinkHold> hold, const std::string& backup, ConfigView& view,
                       const WindowConfig& written) {
    // A lost link while this runs is this write's to report, with what it did to it.
    ctx.state.lossReport = LossReport::Write;
    auto lossClaimed = [&ctx] { return ctx.state.lossReport.exchange(LossReport::Loop) == LossReport::Claimed; };
    // What the device held, as the read before the write found it (the backup's values).
    const std::optional<ConfigReading> before = ctx.state.lastRead();
    DeviceConfig config = ctx.state.config();
    // A link that is lost and comes back is another connection, perhaps to another
    // device: nothing more of this write goes to it.
    const uint64_t session = ctx.state.linkSession.load();
    auto sameLink = [&ctx, session] { return ctx.state.linkSession.load() == session; };
    auto linked = [&ctx, &sameLink] { return ctx.state.connected.load() && sameLink(); };
    // Nothing is sent to a link that is gone: the loss has its own report, below.
    auto send = [&ctx, &linked](const std::string& command) {
        if (linked())
            SendCommand(ctx, command);
    };
    // The fields whose write went out while the link was there: after a lost link the
    // device may hold those, and holds the others as they were.
    std::size_t fieldsSent = 0;
    auto sendField = [&](const std::string& command) {
        if (linked())
            ++fieldsSent;
        send(command);
    };
    const std::string kept = backup.empty() ? "" : "\nWhat the device held before the write is kept in " + backup;
    Progress progress(ctx, true);
    // Filed at once, as of the write's end: once the device is back it is read, and the
    // entry says what it holds then.
    auto linkLost = [&] {
        ctx.view().setStatusText("Save Config to Device...failed!");
        HistoryEntry entry = ConfigWriteEntry(ctx, before, config, kResultFailed, backup,
                                              std::string(kCutMessage) + "; " + std::to_string(fieldsSent) +
                                                  " of the five values went out before it");
        entry.time = HistoryTimeNow();
        if (before && !before->serial.empty())
            ctx.state.setUnsettledWrite(UnsettledWrite{std::move(entry), before->config, config});
        else
            RecordWindowWrite(ctx, std::move(entry));
        progress.finish(hold.get());
        const bool claimed = lossClaimed();
        ReportError(ctx, (claimed ? "Connection to the device lost!\n" : "") + WriteCutText(fieldsSent) +
                             "\nOnce the device is back it is read, and its history says what it holds." + kept);
    };
    progress(20);
    // The loading command is made below, when it is sent: the scripting answer may
    // still arrive while the addresses go out.
    const std::vector<std::string> commands = ConfigWriteCommands(config, false);
    for (std::size_t i = 0; i < kWriteProgress.size(); ++i) {
        if (i == 0)
            send(commands[i]); // the wake-up line
        else
            sendField(commands[i]);
        if (kWriteProgress[i] > 0)
            progress(kWriteProgress[i]);
        Pause(100ms);
    }
    const bool scriptingConfirmed = ctx.state.scripting.load() == Scripting::Confirmed;
    sendField(LoadingCommand(config.loadingMode, scriptingConfirmed));
    config.loadingMode = LoadingCodeSent(config.loadingMode, scriptingConfirmed);
    progress(75);

    // The device acknowledges nothing it is sent: only reading the values back tells
    // whether it took them.
    if (!linked()) {
        linkLost();
        return;
    }
    const uint32_t answered = ReadFieldsBack(ctx, send);
    progress(85);
    const DeviceConfig device = ctx.state.config();
    if (answered == kStoredFieldReplies && sameLink())
        ctx.state.setLastRead({device, before ? before->serial : ctx.state.chip().serial, session});
    const WriteCheck check = CheckWrittenConfig(config, device, answered);
    std::string report;
    if (check.matches()) {
        view.markFieldsAsOnDevice(written);
        if (before)
            ctx.state.setShownSerial(before->serial);
        ctx.view().setStatusText("Save Config to Device...finsh!");
        RecordConfigWrite(ctx, before, config, kResultVerified, backup, "written and read back");
    } else if (!linked()) {
        linkLost();
        return;
    } else if (!check.differences.empty()) {
        ctx.view().setStatusText("Save Config to Device...failed!");
        report = "Save Config to Device failed!\n" + Joined(check.differences, "\n");
        if (!check.unanswered.empty())
            report += "\nNo answer for " + Joined(check.unanswered, ", ");
        // Values that took and values that did not: neither what it held nor what was sent.
        const bool moved = !before || !ConfigChanges(before->config, device).empty();
        RecordConfigWrite(ctx, before, config, moved ? kResultHalfProgrammed : kResultFailed, backup,
                          Joined(check.differences, "; "));
        report += kept;
    } else {
        ctx.view().setStatusText("Save Config to Device...not verified!");
        RecordConfigWrite(ctx, before, config, kResultFailed, backup,
                          "not verified: no answer for " + Joined(check.unanswered, ", ") + " when read back");
        report = "Save Config to Device not verified!\nThe device did not answer for " +
                 Joined(check.unanswered, ", ") + " when read back; it may not hold what was written." + kept;
    }
    // The entry is in; the box waits for the person without holding anything up.
    progress.finish(hold.get());
    if (lossClaimed())
        report = "Connection to the device lost!" + (report.empty() ? "" : "\n" + report);
    if (!report.empty())
        ReportError(ctx, report);
}

namespace {

// Worker: reads the five fields of the device a write was cut off from, files the
// write with what it holds, and tells the person once.
void SettleCutWriteWorker(Context ctx, std::shared_ptr<LinkHold> hold, UnsettledWrite cut) {
    const uint64_t session = ctx.state.linkSession.load();
    auto send = [&ctx, session](const std::string& command) {
        if (ctx.state.connected.load() && ctx.state.linkSession.load() == session)
            SendCommand(ctx, command);
    };
    Pause(50ms);
    send(""); // wakes the device, clears a half line
    Pause(60ms);
    const uint32_t answered = ReadFieldsBack(ctx, send);
    const DeviceConfig device = ctx.state.config();
    const std::string& serial = cut.entry.serial;
    if (answered != kStoredFieldReplies || ctx.state.linkSession.load() != session) {
        // Not settled yet: the next time this device answers, it is read again.
        ctx.state.setUnsettledWrite(std::move(cut));
        hold->release();
        ctx.view().setStatusText("Device " + serial + " is back, but did not answer when read after the cut-off write");
        return;
    }
    ctx.state.setLastRead({device, serial, session});
    HistoryEntry entry = std::move(cut.entry);
    std::string told;
    Icon icon = Icon::Warning;
    if (ConfigChanges(cut.sent, device).empty()) {
        entry.result = std::string(kResultVerified);
        entry.message = "holds what was written; " + std::string(kSettledAfterCut);
        told = "it holds what the write sent (verified).";
        icon = Icon::Information;
    } else if (ConfigChanges(cut.before, device).empty()) {
        entry.result = std::string(kResultFailed);
        entry.message = "as it was: holds what it held before the write; " + std::string(kSettledAfterCut);
        told = "it holds what it held before the write (as it was).";
    } else {
        std::vector<std::string> holds;
        // Whether `a` and `b` agree on the field (loading codes as the device reports them).
        auto same = [](const DeviceConfig& a, const DeviceConfig& b, ConfigField field) {
            DeviceConfig one = a;
            SetFieldValue(one, field, FieldValue(b, field));
            return ConfigChanges(one, a).empty();
        };
        for (const ConfigFieldInfo& info : ConfigFields()) {
            // Each value the write changes beside where it comes from.
            const char* from = same(cut.before, cut.sent, info.field) ? ""
                               : same(device, cut.sent, info.field)   ? " (written)"
                               : same(device, cut.before, info.field) ? " (as before)"
                                                                      : "";
            holds.push_back(FieldLabel(info.field) + " " + FieldValueText(info.field, FieldValue(device, info.field)) +
                            from);
        }
        entry.result = std::string(kResultHalfProgrammed);
        entry.message = "holds " + Joined(holds, ", ") + "; " + std::string(kSettledAfterCut);
        told = "the write left it half-programmed. It holds " + Joined(holds, ", ") + ".";
    }
    RecordWindowWrite(ctx, entry);
    hold->release();
    const std::string text = "The device " + serial + " is back and was read: " + told;
    ctx.view().setStatusText(text);
    LogInfo(ctx, "PROCEDURE#" + text);
    ctx.dialogs.message(text + "\nIts history has the write with this result.", icon);
}

} // namespace

void SettleCutWrite(Context& ctx) {
    const std::optional<std::string> serial = ctx.state.identity();
    if (!serial)
        return;
    std::shared_ptr<LinkHold> hold = LinkHold::Take(ctx.state);
    if (!hold)
        return; // whatever holds the link was asked for; the next handshake settles
    std::optional<UnsettledWrite> cut = ctx.state.takeUnsettledWrite(*serial);
    if (!cut)
        return;
    ctx.view().setStatusText("Device back in servicemode! Reading what the cut-off write left...");
    ctx.workers.start(
        [ctx, hold, cut = std::move(*cut)]() mutable { SettleCutWriteWorker(ctx, hold, std::move(cut)); });
}

} // namespace vantor
