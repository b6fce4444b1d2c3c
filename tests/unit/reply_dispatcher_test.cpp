#include "FakeViews.h"

#include "app/Core.h"
#include "app/ReplyDispatcher.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::RecordingDialogs;
using vantor::test::RecordingMainView;

namespace {

struct DispatcherTest : ::testing::Test {
    RecordingDialogs dialogs;
    RecordingMainView view;
    Core core{dialogs, "/nonexistent"};
    ReplyDispatcher dispatcher{core};

    void SetUp() override {
        core.setMainView(&view);
        core.state.connectionState = kDeviceReady;
    }
    void feed(std::initializer_list<std::string> lines) {
        for (const auto& line : lines)
            dispatcher.dispatch(line);
    }
};

TEST_F(DispatcherTest, ConfigurationRepliesLandInTheRecord) {
    struct Case {
        std::string line;
        DeviceConfig expected;
    };
    const uint32_t ip = Ipv4Value("192.168.0.10");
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
    feed({"LOADTOPRESET 9 4", "LOADTOPRESET 1 300", "LOADTOPRESET 0 4", "LOADTOPRESET 10 4", "LOADTOPRESET", "LOADTOPRESET  5 4"});
    LoadToPresetTable table = core.state.loadToPreset();
    EXPECT_EQ(table[8], 4);
    EXPECT_EQ(table[0], 300 & 0xff);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(table[static_cast<std::size_t>(i)], 0) << i;
}

TEST_F(DispatcherTest, ChipBlockFillsChipInformationAndEndsOnExactChipend) {
    feed({"CHIP"});
    EXPECT_EQ(core.state.connectionState.load(), kReceivingChip);
    EXPECT_EQ(view.status.back(), "Receive CHIP Data...");

    feed({"no frame here",
          "INFO \x02 Chipset: STM32 \x1c CPU Clock: 168 MHz\x1c" "Firmware: V1.2: beta\x1cHardware:R3\x1cIntern: VNT\x1c"
          "Serial: 0042 \x1c extra: ignored\x03 tail",
          "MY IP: 1.2.3.4", "chipend"});
    EXPECT_EQ(core.state.connectionState.load(), kReceivingChip) << "lower-case chipend does not end the block";
    EXPECT_EQ(core.state.config().deviceIp, 0u) << "keyword replies are not applied inside the block";
    ChipInfo chip = core.state.chip();
    EXPECT_EQ(chip.chipset, "STM32");
    EXPECT_EQ(chip.cpuClock, "168 MHz");
    EXPECT_EQ(chip.firmware, "V1.2");
    EXPECT_EQ(chip.hardware, "R3");
    EXPECT_EQ(chip.internalName, "VNT");
    EXPECT_EQ(chip.serial, "0042");

    feed({"\x02\x03", "\x02" "Chipset: X\x03"});
    EXPECT_EQ(core.state.chip().chipset, "X");
    EXPECT_EQ(core.state.chip().serial, "") << "a missing entry is empty";
    feed({"CHIPEND"});
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
}

TEST_F(DispatcherTest, CheckOkMakesTheDeviceReadyAndRepeatsItsEffects) {
    core.state.connectionState = kWaitingForDevice;
    int reads = 0;
    core.automaticConfigRead = [&] { ++reads; };
    feed({"/ss/check/ok"});
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
    EXPECT_EQ(view.status.back(), "Device in servicemode!");
    EXPECT_EQ(view.configButtons, 1);
    EXPECT_EQ(reads, 0);

    ProgramSettings s = core.settings();
    s.directrefresh = 1;
    core.setSettings(s);
    feed({"/SS/CHECK/OK"});
    EXPECT_EQ(view.status.back(), "Read Device...");
    EXPECT_EQ(reads, 1);
}

TEST_F(DispatcherTest, NothingIsAppliedWhenNotConnected) {
    core.state.connectionState = kNotConnected;
    feed({"/SS/CHECK/OK", "MY IP: 1.2.3.4", "CHIP"});
    EXPECT_EQ(core.state.connectionState.load(), kNotConnected);
    EXPECT_EQ(core.state.config().deviceIp, 0u);
    EXPECT_TRUE(view.status.empty());
}

TEST_F(DispatcherTest, ScriptingAnswers) {
    feed({"/SS/SCRIPTING/YES"});
    EXPECT_EQ(core.state.scriptingActive.load(), 2);
    EXPECT_EQ(view.scriptControls, -1) << "an unasked YES does not show the script controls";

    core.state.scriptingActive = 1;
    feed({"/ss/scripting/yes"});
    EXPECT_EQ(core.state.scriptingActive.load(), 3);

    feed({"/SS/SCRIPTING/NO"});
    EXPECT_EQ(core.state.scriptingActive.load(), 3) << "NO acts only on a pending request";
    EXPECT_TRUE(dialogs.messages.empty());

    core.state.scriptingActive = 1;
    feed({"/SS/SCRIPTING/NO"});
    EXPECT_EQ(core.state.scriptingActive.load(), 0);
    EXPECT_EQ(view.scriptControls, 0);
    EXPECT_TRUE(view.scriptingUnchecked);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Sorry, hardware don't support scripting!"});
    EXPECT_EQ(view.status.back(), "Hardware don't support scripting!");
}

TEST_F(DispatcherTest, ScriptTransferStates) {
    core.state.connectionState = kScriptWriteWaiting;
    feed({"VNSCR/DEV/W ok"});
    EXPECT_EQ(core.state.connectionState.load(), kScriptWriteReady);
    feed({"VNSCR/DEV/W ERROR"});
    EXPECT_EQ(core.state.connectionState.load(), kScriptWriteReady) << "only a waiting write takes an answer";

    core.state.connectionState = kScriptWriteWaiting;
    feed({"VNSCR/DEV/W error"});
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
    EXPECT_EQ(core.state.progressCloseRequest.load(), 2);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Device said ERROR!"});

    view.scriptNumber = 3;
    core.state.connectionState = kScriptReadWaiting;
    feed({"VNSCR/DEV/V 2 1 7 192 168 1 20 12 34 12 0"});
    EXPECT_EQ(core.state.connectionState.load(), kScriptReadWaiting) << "another script's step is not taken";
    feed({"VNSCR/DEV/V 3 1 7 192 168 1 20 12 34 12 0"});
    EXPECT_EQ(core.state.connectionState.load(), kScriptReadReady);
    core.state.connectionState = kScriptReadWaiting;
    feed({"VNSCR/DEV/V 3 2 255 0 0 0 0 12 34 0 0"});
    EXPECT_EQ(core.state.connectionState.load(), kScriptReadReady);
    core.state.connectionState = kScriptReadWaiting;
    feed({"VNSCR/DEV/V 3 3 99 1 2 3 4 12 34 0 0"});
    EXPECT_EQ(view.steps, (std::vector<std::string>{"192.168.1.20#presetload#12", ""}));

    core.state.connectionState = kScriptDeletePending;
    feed({"VNSCR/DEV/D 3"});
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
    EXPECT_EQ(view.status.back(), "Device Script 3 is delete!");
    core.state.connectionState = kScriptDeletePending;
    std::size_t before = view.status.size();
    feed({"VNSCR/DEV/D"});
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
    EXPECT_EQ(view.status.size(), before);
}

TEST_F(DispatcherTest, GarbageNeverCrashesAndChangesNothing) {
    const std::string lines[] = {std::string("\x01\x02\x03\x1c", 4), "\xc3\xbf\xc3\xbf", std::string(70000, 'A'),
                                 "MY", "AMPIP:", "LOADTOPRESET $ff", "TEMP: %", " ", "  MY IP: 1.2.3.4"};
    for (const auto& line : lines)
        dispatcher.dispatch(line);
    DeviceConfig got = core.state.config();
    EXPECT_EQ(got.deviceIp, 0u);
    EXPECT_EQ(core.state.connectionState.load(), kDeviceReady);
}

} // namespace
