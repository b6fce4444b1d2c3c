/*
 * Feeds device reply lines to a ReplyDispatcher and checks what they change in the TestApp's
 * state, in a RecordingMainView and in RecordingDialogs. Each test sets connectionState before
 * feeding, since that state decides which lines are taken. The chip block runs between CHIP and
 * CHIPEND. The handshake is /SS/CHECK/OK, then the chip block that names the device, then an
 * optional automatic read. Scripting answers move the Scripting state, and script write, read and
 * delete answers move the transfer states. The last test makes sure stray or malformed lines
 * change nothing.
 */
#include "FakeViews.h"

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/ReplyDispatcher.h"
#include "app/Session.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::RecordingDialogs;
using vantor::test::RecordingMainView;
using vantor::test::TestApp;

namespace {

// Members are built in declaration order: dialogs and view exist before core takes them, and core
// exists before dispatcher takes core.ctx. Reordering them would pass unbuilt objects.
struct DispatcherTest : ::testing::Test {
    RecordingDialogs dialogs;
    RecordingMainView view;
    TestApp core{dialogs, "/nonexistent"};
    ReplyDispatcher dispatcher{core.ctx};

    // Most tests expect a connected device, so every test starts at DeviceReady with the recording
    // view installed.
    void SetUp() override {
        core.views.setMain(&view);
        core.state.connectionState = ConnectionState::DeviceReady;
    }
    void feed(std::initializer_list<std::string> lines) {
        for (const auto& line : lines)
            dispatcher.dispatch(line);
    }
    // The chip block the handshake asks for, naming the device `serial`.
    void answerChip(const std::string& serial) {
        // Between the \x02 and \x03 bytes, entries are split by \x1c. The four empty entries after
        // Chipset leave Serial as the only other filled one.
        feed({"CHIP",
              "\x02"
              "Chipset: STM32\x1c\x1c\x1c\x1c\x1cSerial: " +
                  serial + "\x03",
              "CHIPEND"});
    }
};

TEST_F(DispatcherTest, ConfigurationRepliesLandInTheRecord) {
    struct Case {
        std::string line;
        DeviceConfig expected;
    };
    const uint32_t ip = Ipv4Value("192.168.0.10");
    // Only the keyword and field 2 are upper-cased before matching. AMPIP and AMPPORT take only
    // index 1, and the keyword must be the whole first blank-separated field.
    const Case cases[] = {
        {"MY IP: 192.168.0.10", {.deviceIp = ip}},
        {"my ip: 192.168.0.10", {.deviceIp = ip}}, // keyword and field 2 upper-cased
        {"MY ADDR: 192.168.0.10", {}},
        {"NETMASK: 255.255.255.0", {.netmask = Ipv4Value("255.255.255.0")}},
        {"NETMASK:255.255.255.0", {}}, // keyword is the whole first field
        {"AMPIP: 1 10.0.0.9", {.ampIp = Ipv4Value("10.0.0.9")}},
        {"AMPIP: 2 10.0.0.9", {}},
        {"AMPPORT: 1 502", {.ampPort = 502}},
        {"AMPPORT: 0 502", {}},
        {"amploading: 3", {.loadingMode = 3}},
        {"AMPLOADING: x", {}},
        {"TEMP: 41.5C", {.temperature = 41.5f}},
        {"TEMP: 41.5CCC", {.temperature = 41.5f}},
        {"TEMP: 41.5 C", {.temperature = 41.5f}},
        {"TEMP:  41.5", {}}, // two blanks: field 2 is empty
    };
    for (const auto& c : cases) {
        // Each case starts from an all-zero record, so a line that is not taken leaves every field
        // at its zero default.
        core.state.setConfig({});
        dispatcher.dispatch(c.line);
        DeviceConfig got = core.state.config();
        EXPECT_EQ(got.deviceIp, c.expected.deviceIp) << c.line;
        EXPECT_EQ(got.netmask, c.expected.netmask) << c.line;
        EXPECT_EQ(got.ampIp, c.expected.ampIp) << c.line;
        EXPECT_EQ(got.ampPort, c.expected.ampPort) << c.line;
        EXPECT_EQ(got.loadingMode, c.expected.loadingMode) << c.line;
        EXPECT_FLOAT_EQ(got.temperature, c.expected.temperature) << c.line;
    }
    EXPECT_EQ(ip, 192u + 168u * 256u + 10u * 16777216u);
}

TEST_F(DispatcherTest, LoadToPresetAcceptsPresetsOneToNineOnly) {
    // Preset n goes to table[n - 1]. Presets 0 and 10 are refused, a bare LOADTOPRESET does
    // nothing, and a double blank leaves field 2 empty, which reads as preset 0.
    feed({"LOADTOPRESET 9 4", "LOADTOPRESET 1 300", "LOADTOPRESET 0 4", "LOADTOPRESET 10 4", "LOADTOPRESET",
          "LOADTOPRESET  5 4"});
    LoadToPresetTable table = core.state.loadToPreset();
    EXPECT_EQ(table[8], 4);
    // The table holds bytes: 300 & 0xff = 44.
    EXPECT_EQ(table[0], 300 & 0xff);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(table[static_cast<std::size_t>(i)], 0) << i;
}

TEST_F(DispatcherTest, ChipBlockFillsChipInformationAndEndsOnExactChipend) {
    feed({"CHIP"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ReceivingChip);
    EXPECT_EQ(view.status.back(), "Receive CHIP Data...");

    // Text outside the \x02 to \x03 frame and unknown keys are dropped, and values are trimmed.
    // "Firmware: V1.2: beta" keeps only "V1.2", and "Hardware:R3" needs no blank after the colon.
    feed({"no frame here",
          "INFO \x02 Chipset: STM32 \x1c CPU Clock: 168 MHz\x1c"
          "Firmware: V1.2: beta\x1cHardware:R3\x1cIntern: VNT\x1c"
          "Serial: 0042 \x1c extra: ignored\x03 tail",
          "MY IP: 1.2.3.4", "chipend"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ReceivingChip)
        << "lower-case chipend does not end the block";
    EXPECT_EQ(core.state.config().deviceIp, 0u) << "keyword replies are not applied inside the block";
    ChipInfo chip = core.state.chip();
    EXPECT_EQ(chip.chipset, "STM32");
    EXPECT_EQ(chip.cpuClock, "168 MHz");
    EXPECT_EQ(chip.firmware, "V1.2");
    EXPECT_EQ(chip.hardware, "R3");
    EXPECT_EQ(chip.internalName, "VNT");
    EXPECT_EQ(chip.serial, "0042");

    // Each frame replaces the whole record, so the frame holding only Chipset clears the earlier
    // serial "0042".
    feed({"\x02\x03", "\x02"
                      "Chipset: X\x03"});
    EXPECT_EQ(core.state.chip().chipset, "X");
    EXPECT_EQ(core.state.chip().serial, "") << "a missing entry is empty";
    feed({"CHIPEND"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
}

// The first connect reads as the settings ask; a later one leaves out the read when it
// would replace changes on the Main tab not written yet, and says F5 reads.
TEST_F(DispatcherTest, HandshakeAfterAReconnectKeepsUnwrittenChanges) {
    // directrefresh = 1 asks for the automatic read after the handshake. The CheckOk test shows
    // that 0 leaves it out.
    ProgramSettings s = core.settings.get();
    s.directrefresh = 1;
    core.settings.set(s);
    struct Case {
        uint64_t linkSession;
        bool unwritten;
        bool reads;
    };
    // Session 1 reads even with unwritten changes. A later session reads only when nothing is
    // unwritten; otherwise the status shows kDeviceBackUnwritten.
    const Case cases[] = {{1, true, true}, {2, false, true}, {2, true, false}, {5, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "connection " << c.linkSession << ", unwritten " << c.unwritten);
        const int readsBefore = core.hooks.automaticReads;
        core.state.linkSession = c.linkSession;
        core.hooks.unwrittenChanges = [&c] { return c.unwritten; };
        core.state.connectionState = ConnectionState::WaitingForDevice;
        feed({"/SS/CHECK/OK"});
        EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
        answerChip("00012345");
        EXPECT_EQ(core.hooks.automaticReads - readsBefore, c.reads ? 1 : 0);
        EXPECT_EQ(view.status.back(), c.reads ? "Read Device..." : kDeviceBackUnwritten);
    }
}

TEST_F(DispatcherTest, CheckOkCompletesTheHandshakeOnceAndStartsOneRead) {
    ProgramSettings s = core.settings.get();
    s.directrefresh = 1;
    core.settings.set(s);
    core.state.connectionState = ConnectionState::WaitingForDevice;
    // A reference to the hook's counter, so every check sees the count at that moment.
    const std::atomic<int>& reads = core.hooks.automaticReads;
    feed({"/ss/check/ok"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_EQ(view.status, std::vector<std::string>{"Device in servicemode!"});
    EXPECT_EQ(view.configButtons, 1);
    EXPECT_EQ(reads, 0) << "the device is named before anything is read";
    EXPECT_TRUE(dispatcher.identityAwaited());
    // The status entries record, in order, the CHIP start, the return to service mode at CHIPEND,
    // and then the read.
    answerChip("00012345");
    EXPECT_EQ(view.status, (std::vector<std::string>{"Device in servicemode!", "Receive CHIP Data...",
                                                     "Device in servicemode!", "Read Device..."}));
    EXPECT_EQ(reads, 1);

    // The answer to a keep-alive sent before the first answer came: no second read.
    feed({"/SS/CHECK/OK"});
    EXPECT_FALSE(dispatcher.identityAwaited());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(view.status.back(), "Read Device...");

    // With directrefresh 0 the handshake ends at service mode and the read count stays at 1.
    s.directrefresh = 0;
    core.settings.set(s);
    core.state.connectionState = ConnectionState::WaitingForDevice;
    feed({"/SS/CHECK/OK"});
    answerChip("00012345");
    EXPECT_EQ(view.status.back(), "Device in servicemode!");
    EXPECT_EQ(reads, 1);
}

// The serial the handshake reads decides what follows: the device the Main tab's values
// came from is read as the settings ask; another one is named on the status line and in
// a box, and nothing replaces the values; a device whose chip block does not end is
// taken as one without a serial.
TEST_F(DispatcherTest, TheHandshakeNamesTheDeviceBeforeAnythingFollows) {
    ProgramSettings s = core.settings.get();
    s.directrefresh = 1;
    core.settings.set(s);
    struct Case {
        const char* name;
        std::string shown;
        std::optional<std::string> serial; // nullopt: the chip block never ends
        bool reads;
        std::string status;
        std::string report;
    };
    // A different serial gives no read, a status line and a two-line report. An empty shown serial
    // takes any device, and a chip block that never ends counts as a device without a serial,
    // which is still read.
    const Case cases[] = {
        {"the same device", "00070001", "00070001", true, "Read Device...", ""},
        {"nothing shown yet", "", "00070002", true, "Read Device...", ""},
        {"another device", "00070001", "00070002", false,
         "Another device is connected now: 00070002; the values shown were read from 00070001",
         "Another device is connected now: 00070002; the values shown were read from 00070001\n"
         "A write goes to 00070002; F5 reads it."},
        {"no chip end", "00070001", std::nullopt, true, "Read Device...", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int readsBefore = core.hooks.automaticReads;
        core.state.setShownSerial(c.shown);
        core.state.setChip({});
        // Each case bumps linkSession past 1, so it is a reconnect. Unwritten changes are kept
        // false, so only the serial can stop the read.
        ++core.state.linkSession;
        core.hooks.unwrittenChanges = [] { return false; };
        core.state.connectionState = ConnectionState::WaitingForDevice;
        feed({"/SS/CHECK/OK"});
        if (c.serial) {
            answerChip(*c.serial);
        } else {
            feed({"CHIP"});
            // The timeout ends the hanging CHIP block: the state returns to DeviceReady and the
            // identity stays empty.
            dispatcher.identityTimedOut();
            EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
        }
        EXPECT_FALSE(dispatcher.identityAwaited());
        EXPECT_EQ(core.state.identity(), c.serial.value_or(""));
        EXPECT_EQ(core.hooks.automaticReads - readsBefore, c.reads ? 1 : 0);
        EXPECT_EQ(view.status.back(), c.status);
        // takeReport gives the box text, and "" when there is nothing to report.
        EXPECT_EQ(dispatcher.takeReport(), c.report);
    }
}

TEST_F(DispatcherTest, NothingIsAppliedWhenNotConnected) {
    core.state.connectionState = ConnectionState::NotConnected;
    // While NotConnected, even /SS/CHECK/OK is ignored, and no status line is added.
    feed({"/SS/CHECK/OK", "MY IP: 1.2.3.4", "CHIP"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::NotConnected);
    EXPECT_EQ(core.state.config().deviceIp, 0u);
    EXPECT_TRUE(view.status.empty());
}

TEST_F(DispatcherTest, ScriptingAnswers) {
    feed({"/SS/SCRIPTING/YES"});
    EXPECT_EQ(core.state.scripting.load(), Scripting::Announced);
    // scriptControls keeps its starting value of -1 when the view is never told to show or hide
    // them.
    EXPECT_EQ(view.scriptControls, -1) << "an unasked YES does not show the script controls";

    core.state.scripting = Scripting::Awaited;
    feed({"/ss/scripting/yes"});
    EXPECT_EQ(core.state.scripting.load(), Scripting::Confirmed);

    feed({"/SS/SCRIPTING/NO"});
    EXPECT_EQ(core.state.scripting.load(), Scripting::Confirmed) << "NO acts only on a pending request";
    EXPECT_TRUE(dialogs.messages.empty());

    // Only an Awaited request takes NO. It turns scripting Off, hides and unchecks the controls,
    // and shows both a box and a status line.
    core.state.scripting = Scripting::Awaited;
    feed({"/SS/SCRIPTING/NO"});
    EXPECT_EQ(core.state.scripting.load(), Scripting::Off);
    EXPECT_EQ(view.scriptControls, 0);
    EXPECT_TRUE(view.scriptingUnchecked);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Sorry, hardware don't support scripting!"});
    EXPECT_EQ(view.status.back(), "Hardware don't support scripting!");
}

TEST_F(DispatcherTest, ScriptTransferStates) {
    core.state.connectionState = ConnectionState::ScriptWriteWaiting;
    // Write answers are matched without regard to case, and only while ScriptWriteWaiting.
    feed({"VNSCR/DEV/W ok"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ScriptWriteReady);
    feed({"VNSCR/DEV/W ERROR"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ScriptWriteReady)
        << "only a waiting write takes an answer";

    // An error while waiting ends the transfer: back to DeviceReady, the progress window asked to
    // close, and a message box.
    core.state.connectionState = ConnectionState::ScriptWriteWaiting;
    feed({"VNSCR/DEV/W error"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_EQ(core.state.progressClose.load(), ProgressClose::Requested);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Device said ERROR!"});

    view.scriptNumber = 3;
    core.state.connectionState = ConnectionState::ScriptReadWaiting;
    // The first number names the script, and it must equal view.scriptNumber (3) to be taken.
    feed({"VNSCR/DEV/V 2 1 7 192 168 1 20 12 34 12 0"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ScriptReadWaiting)
        << "another script's step is not taken";
    feed({"VNSCR/DEV/V 3 1 7 192 168 1 20 12 34 12 0"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ScriptReadReady);
    core.state.connectionState = ConnectionState::ScriptReadWaiting;
    feed({"VNSCR/DEV/V 3 2 255 0 0 0 0 12 34 0 0"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::ScriptReadReady);
    core.state.connectionState = ConnectionState::ScriptReadWaiting;
    feed({"VNSCR/DEV/V 3 3 99 1 2 3 4 12 34 0 0"});
    // Only the first two V lines for script 3 leave an entry. The one with 255 in its third field
    // leaves an empty entry, and the line with 99 leaves none.
    EXPECT_EQ(view.steps, (std::vector<std::string>{"192.168.1.20#presetload#12", ""}));

    core.state.connectionState = ConnectionState::ScriptDeletePending;
    feed({"VNSCR/DEV/D 3"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_EQ(view.status.back(), "Device Script 3 is delete!");
    core.state.connectionState = ConnectionState::ScriptDeletePending;
    std::size_t before = view.status.size();
    // A delete answer without a script number still returns to DeviceReady, but adds no status
    // line.
    feed({"VNSCR/DEV/D"});
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_EQ(view.status.size(), before);
}

TEST_F(DispatcherTest, OddLinesChangeOnlyWhatTheirKeywordOwns) {
    // Every line starts from the same filled record; each case says what it may change.
    const DeviceConfig filled{
        .deviceIp = 1, .netmask = 2, .ampIp = 3, .ampPort = 4, .loadingMode = 5, .temperature = 6};
    struct Case {
        std::string line;
        DeviceConfig expected;
    };
    // Each case dispatches once against the same filled record. The expected record says which
    // fields that line may change.
    const Case cases[] = {
        {std::string("\x01\x02\x03\x1c", 4), filled},
        {"\xc3\xbf\xc3\xbf", filled},
        {std::string(70000, 'A'), filled},
        {"MY", filled},               // field 2 is not "IP:"
        {"AMPIP:", filled},           // no index
        {"LOADTOPRESET $ff", filled}, // preset 255 is out of range
        {" ", filled},                // the keyword is empty
        {"  MY IP: 1.2.3.4", filled}, // leading blanks make the keyword empty
        {"TEMP: %",
         [&] {
             // Built by a lambda that is called at once, so the only difference from filled is a
             // temperature of 0.
             DeviceConfig c = filled;
             c.temperature = 0;
             return c;
         }()}, // no digits read as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        // The record is refilled before every case so no case sees another's change.
        core.state.setConfig(filled);
        const std::size_t statusBefore = view.status.size();
        dispatcher.dispatch(c.line);
        const DeviceConfig got = core.state.config();
        EXPECT_EQ(got.deviceIp, c.expected.deviceIp);
        EXPECT_EQ(got.netmask, c.expected.netmask);
        EXPECT_EQ(got.ampIp, c.expected.ampIp);
        EXPECT_EQ(got.ampPort, c.expected.ampPort);
        EXPECT_EQ(got.loadingMode, c.expected.loadingMode);
        EXPECT_EQ(got.temperature, c.expected.temperature);
        // Beyond the record, no line may touch the preset table, the chip serial, the connection
        // state, the status line or the dialogs.
        EXPECT_EQ(core.state.loadToPreset(), LoadToPresetTable{});
        EXPECT_EQ(core.state.chip().serial, "");
        EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
        EXPECT_EQ(view.status.size(), statusBefore);
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

} // namespace
