// The simulated device alone: its replies, the settings and steps it keeps, its faults.

#include "FakeViews.h"
#include "TestApp.h"

#include "SimDevice.h"
#include "SimMemory.h"
#include "app/ReplyDispatcher.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"
#include "script/StepCodec.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

using Lines = std::vector<std::string>;
using sim::DeviceFaults;
using sim::Model;
using sim::SimDevice;

// Queries match whatever their letter case, as the two check rows show. An empty line and RESET
// are answered with nothing, while an unknown word such as HELLO gets the single line ERROR.
TEST(SimDevice, AnswersEachQueryWithTheProtocolLines) {
    // The TB6 chip reply is three lines: CHIP, one CHIPDATA line whose fields are separated and
    // enclosed by the control bytes in the literal, and CHIPEND.
    const struct {
        Model model;
        const char* line;
        Lines replies;
    } cases[] = {
        {Model::RK9, "/ss/check", {"/SS/CHECK/OK"}},
        {Model::RK9, "/SS/Check", {"/SS/CHECK/OK"}},
        {Model::RK9, "", {}},
        {Model::RK9, "IP", {"MY IP: 192.168.1.50"}},
        {Model::RK9, "net", {"NETMASK: 255.255.255.0"}},
        {Model::RK9, "AMPIP", {"AMPIP: 1 192.168.1.60"}},
        {Model::RK9, "AMPPORT", {"AMPPORT: 1 1234"}},
        {Model::RK9, "AMPLOADING", {"AMPLOADING: 15"}},
        {Model::RK9, "TEMP", {"TEMP: 41.5C"}},
        {Model::RK9, "/ss/scripting", {"/SS/SCRIPTING/YES"}},
        {Model::RK9, "RESET", {}},
        {Model::RK9, "HELLO", {"ERROR"}},
        {Model::TB6,
         "LOADTOPRESET",
         {"LOADTOPRESET 1 1", "LOADTOPRESET 2 2", "LOADTOPRESET 3 3", "LOADTOPRESET 4 4", "LOADTOPRESET 5 5",
          "LOADTOPRESET 6 6"}},
        {Model::TB6,
         "/ss/chip",
         {"CHIP",
          "CHIPDATA \x02"
          "Chipset: STM32F407\x1c"
          "CPU Clock: 168 MHz\x1c"
          "Firmware: V1.2\x1c"
          "Hardware: R3\x1c"
          "Intern: VNT-TB6\x1c"
          "Serial: 00012345\x03",
          "CHIPEND"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row gets a new device, so no row sees a setting left by another.
        SimDevice device(c.model);
        EXPECT_EQ(device.handle(c.line), c.replies);
    }
    // The preset listing depends on the model: the RK9 answers with nine lines, where the TB6 row
    // above expects six.
    EXPECT_EQ(SimDevice(Model::RK9).handle("LOADTOPRESET").size(), 9u);
}

TEST(SimDevice, StoresValidSettingsAndIgnoresInvalidOnes) {
    // The rows show the checks. Leading zeros in an octet are dropped (010 becomes 10), and an
    // octet over 255 or an address of three octets is refused. Port 70000 is refused while 4321 is
    // kept. Loading codes 254 and 255 are kept while -1 is refused, and each refusal leaves the
    // factory value.
    const struct {
        const char* set;
        const char* query;
        const char* reply;
    } cases[] = {
        {"IP 10.0.0.5", "IP", "MY IP: 10.0.0.5"},
        {"ip 010.0.0.7", "IP", "MY IP: 10.0.0.7"},
        {"IP 0.0.0.0", "IP", "MY IP: 0.0.0.0"},
        {"IP 300.1.1.1", "IP", "MY IP: 192.168.1.50"},
        {"IP 1.2.3", "IP", "MY IP: 192.168.1.50"},
        {"NET 255.255.0.0", "NET", "NETMASK: 255.255.0.0"},
        {"AMPIP 10.0.0.9", "AMPIP", "AMPIP: 1 10.0.0.9"},
        {"AMPPORT 4321", "AMPPORT", "AMPPORT: 1 4321"},
        {"AMPPORT 70000", "AMPPORT", "AMPPORT: 1 1234"},
        {"AMPLOADING 255", "AMPLOADING", "AMPLOADING: 255"},
        {"AMPLOADING 254", "AMPLOADING", "AMPLOADING: 254"},
        {"AMPLOADING -1", "AMPLOADING", "AMPLOADING: 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        SimDevice device;
        // Accepted or refused, each write in this table is answered with no line at all.
        EXPECT_EQ(device.handle(c.set), Lines{});
        EXPECT_EQ(device.handle(c.query), Lines{c.reply});
    }
}

// A step goes out through the tool's codec, is stored, reported, and read back
// through the codec: the device and the tool must agree on both forms.
TEST(SimDevice, ReportsStoredStepsSoTheToolReadsBackWhatItWrote) {
    // One step for each action the codec can send, for a single address and for the all-address
    // form.
    const char* steps[] = {
        "192.168.1.20#mute#ch#4", "192.168.1.20#unmute#ch#4", "255.255.255.255#mute#all", "255.255.255.255#unmute#all",
        "10.0.0.1#presetload#12", "10.0.0.1#remote#on",       "10.0.0.1#remote#off",
    };
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        SimDevice device;
        const std::string wire = StepCodec(0, 0, step, 2);
        ASSERT_EQ(device.handle("VNSCR/W 3 2 " + wire), Lines{"VNSCR/DEV/W OK"});
        const Lines report = device.handle("VNSCR/V 3 2");
        ASSERT_EQ(report.size(), 1u);
        // The report begins with VNSCR/DEV/V 3 2 and a space, sixteen characters, so the step code
        // is the word from index 16 up to the next space.
        const std::string code = report[0].substr(16, report[0].find(' ', 16) - 16);
        // Direction 3 rebuilds the step text from that code and the whole report line, and the
        // result must equal the text that was written.
        EXPECT_EQ(StepCodec(std::stoi(code), 0, report[0], 3), step) << report[0];
    }
}

// Slots run 1 to 6 and positions 1 to 10. The corners 1 1 and 6 10 are written and read back, and
// the address of a write comes back split into four octets.
TEST(SimDevice, KeepsSixSlotsOfTenSteps) {
    SimDevice device;
    EXPECT_EQ(device.handle("VNSCR/W 1 1 3 192.168.1.20 12 34 4 1"), Lines{"VNSCR/DEV/W OK"});
    EXPECT_EQ(device.handle("VNSCR/W 6 10 7 10.0.0.1 12 34 12"), Lines{"VNSCR/DEV/W OK"});
    // The report ends with a state field. The 1 written here for mute comes back as 0, which
    // direction 3 of the codec reads as mute, and the code-7 step written without a state also
    // reports 0.
    EXPECT_EQ(device.handle("VNSCR/V 1 1"), Lines{"VNSCR/DEV/V 1 1 3 192 168 1 20 12 34 4 0"});
    EXPECT_EQ(device.handle("VNSCR/V 6 10"), Lines{"VNSCR/DEV/V 6 10 7 10 0 0 1 12 34 12 0"});
    // A position never written reports code 255, a zero address, 12 34 and two zeros. The same
    // line stands for a cleared position further down.
    EXPECT_EQ(device.handle("VNSCR/V 1 2"), Lines{"VNSCR/DEV/V 1 2 255 0 0 0 0 12 34 0 0"});

    // An empty payload clears the position, as the tool sends for steps without a wire form.
    EXPECT_EQ(device.handle("VNSCR/W 6 10 "), Lines{"VNSCR/DEV/W OK"});
    EXPECT_EQ(device.handle("VNSCR/V 6 10"), Lines{"VNSCR/DEV/V 6 10 255 0 0 0 0 12 34 0 0"});

    // D clears a whole slot and is answered with the slot number; the lower-case form is accepted
    // too.
    EXPECT_EQ(device.handle("vnscr/d 1"), Lines{"VNSCR/DEV/D 1"});
    EXPECT_EQ(device.handle("VNSCR/V 1 1"), Lines{"VNSCR/DEV/V 1 1 255 0 0 0 0 12 34 0 0"});

    // The refused writes, in order: slot 7, slot 0, position 11, code 9, an address of three
    // octets, and an empty value field after 12 34.
    for (const char* bad :
         {"VNSCR/W 7 1 7 10.0.0.1 12 34 1", "VNSCR/W 0 1 7 10.0.0.1 12 34 1", "VNSCR/W 1 11 7 10.0.0.1 12 34 1",
          "VNSCR/W 1 1 9 10.0.0.1 12 34 1", "VNSCR/W 1 1 3 10.0.1 12 34 1 1", "VNSCR/W 1 1 3 10.0.0.1 12 34 "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(device.handle(bad), Lines{"VNSCR/DEV/W ERROR"});
    }
    // Clearing is held to slots 1 to 6 as well.
    EXPECT_EQ(device.handle("VNSCR/D 7"), Lines{"VNSCR/DEV/D ERROR"});
}

TEST(SimDevice, FaultsChangeWhatItSays) {
    // Builds an RK9 with one fault switched on. The setter is a plain function pointer, so only
    // lambdas without captures fit.
    const auto withFault = [](void (*set)(DeviceFaults&)) {
        DeviceFaults faults;
        set(faults);
        return SimDevice(Model::RK9, faults);
    };
    EXPECT_EQ(withFault([](DeviceFaults& f) { f.noCheck = true; }).handle("/ss/check"), Lines{});
    EXPECT_EQ(withFault([](DeviceFaults& f) { f.refuseStep = true; }).handle("VNSCR/W 1 1 7 10.0.0.1 12 34 1"),
              Lines{"VNSCR/DEV/W ERROR"});
    EXPECT_EQ(withFault([](DeviceFaults& f) { f.noScripting = true; }).handle("/ss/scripting"),
              Lines{"/SS/SCRIPTING/NO"});
    // ignoreWrites names commands whose writes get the usual empty answer but are not stored.
    SimDevice forgetful = withFault([](DeviceFaults& f) { f.ignoreWrites = {"AMPPORT"}; });
    const Lines portBefore = forgetful.handle("AMPPORT");
    EXPECT_EQ(forgetful.handle("AMPPORT 5020"), Lines{});
    EXPECT_EQ(forgetful.handle("AMPPORT"), portBefore) << "the write is forgotten";
    forgetful.handle("AMPLOADING 16");
    EXPECT_EQ(forgetful.handle("AMPLOADING"), Lines{"AMPLOADING: 16"}) << "other writes are kept";
    // chipNoEnd drops the CHIPEND line, leaving CHIP and the data line.
    const Lines chip = withFault([](DeviceFaults& f) { f.chipNoEnd = true; }).handle("/ss/chip");
    ASSERT_EQ(chip.size(), 2u);
    EXPECT_EQ(chip[0], "CHIP");

    // The garbage fault puts one extra line before the real reply. That line holds a NUL and a
    // 0xFF byte but no CR or LF, so it stays a single line ahead of the true answer.
    const Lines garbled = withFault([](DeviceFaults& f) { f.garbage = true; }).handle("TEMP");
    ASSERT_EQ(garbled.size(), 2u);
    EXPECT_NE(garbled[0].find('\0'), std::string::npos);
    EXPECT_NE(garbled[0].find('\xff'), std::string::npos);
    EXPECT_EQ(garbled[0].find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(garbled[1], "TEMP: 41.5C");
}

TEST(SimDevice, DroppedQueriesAndTheSilentStepGoUnanswered) {
    DeviceFaults faults;
    // Dropped queries match whatever their case: temp silences TEMP and /SS/CHIP silences
    // /ss/chip, while other queries are still answered.
    faults.dropReplies = {"temp", "/SS/CHIP"};
    // silentStep counts step writes and reads from one. Here the first write is 1, the read is 2,
    // and the next write is 3, which goes unanswered.
    faults.silentStep = 3;
    SimDevice device(Model::RK9, faults);
    EXPECT_EQ(device.handle("TEMP"), Lines{});
    EXPECT_EQ(device.handle("/ss/chip"), Lines{});
    EXPECT_EQ(device.handle("IP"), Lines{"MY IP: 192.168.1.50"});

    EXPECT_EQ(device.handle("VNSCR/W 1 1 7 10.0.0.1 12 34 5"), Lines{"VNSCR/DEV/W OK"});
    EXPECT_EQ(device.handle("VNSCR/D 2"), Lines{"VNSCR/DEV/D 2"}); // only writes and reads count
    EXPECT_EQ(device.handle("VNSCR/V 1 1"), Lines{"VNSCR/DEV/V 1 1 7 10 0 0 1 12 34 5 0"});
    // The third is carried out; only its answer is lost.
    EXPECT_EQ(device.handle("VNSCR/W 1 2 7 10.0.0.1 12 34 6"), Lines{});
    EXPECT_EQ(device.handle("VNSCR/V 1 2"), Lines{"VNSCR/DEV/V 1 2 7 10 0 0 1 12 34 6 0"});
}

// What the tool writes, the device keeps, and the tool reads back through its own
// dispatcher: the same record, with the loading code as the write rule turned it.
TEST(SimDevice, KeepsWhatTheConfigurationWriteSendsForTheNextRead) {
    // loadingRead is the code the dispatcher must hold after the round trip. A listed code comes
    // back as written and a zero record as kLoadingCodeNone. Both a confirmed scripting mode and
    // the scripting code itself come back as kLoadingCodeScripting.
    const struct {
        const char* name;
        DeviceConfig written;
        bool scriptingConfirmed;
        int32_t loadingRead;
    } cases[] = {
        {"listed mode",
         {.deviceIp = Ipv4Value("10.0.0.5"),
          .netmask = Ipv4Value("255.255.0.0"),
          .ampIp = Ipv4Value("192.168.0.200"),
          .ampPort = 4321,
          .loadingMode = 17},
         false,
         17},
        {"zero record", {}, false, kLoadingCodeNone},
        {"scripting", {.ampPort = 1234, .loadingMode = 15}, true, kLoadingCodeScripting},
        {"scripting code", {.ampPort = 65535, .loadingMode = kLoadingCodeScripting}, false, kLoadingCodeScripting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        // Every configuration write must draw no reply, and any failure prints the command.
        for (const std::string& command : ConfigWriteCommands(c.written, c.scriptingConfirmed)) {
            EXPECT_EQ(device.handle(command), Lines{}) << command;
        }

        test::RecordingDialogs dialogs;
        test::RecordingMainView view;
        test::TestApp core{dialogs};
        core.views.setMain(&view);
        // The state is set to DeviceReady before dispatching, and the last check shows that the
        // replies leave it there.
        core.state.connectionState = ConnectionState::DeviceReady;
        ReplyDispatcher dispatcher{core.ctx};
        // The reply lines to each read query go through the tool's dispatcher, which fills
        // core.state.
        for (const std::string& query : ConfigReadCommands()) {
            for (const std::string& reply : device.handle(query)) {
                dispatcher.dispatch(reply);
            }
        }
        const DeviceConfig read = core.state.config();
        EXPECT_EQ(Ipv4Text(read.deviceIp), Ipv4Text(c.written.deviceIp));
        EXPECT_EQ(Ipv4Text(read.netmask), Ipv4Text(c.written.netmask));
        EXPECT_EQ(Ipv4Text(read.ampIp), Ipv4Text(c.written.ampIp));
        EXPECT_EQ(read.ampPort, c.written.ampPort);
        EXPECT_EQ(read.loadingMode, c.loadingRead);
        // The serial is the simulated device's default one, so the read queries include the chip
        // query.
        EXPECT_EQ(core.state.chip().serial, "00012345");
        EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
    }
}

// The memory file: what is written reads back the same; a line it does not know,
// or a value out of range, refuses the whole file and leaves the settings alone.
TEST(SimMemory, ReadsBackWhatItWritesAndRefusesTheRest) {
    sim::SimSettings settings;
    settings.deviceIp = "10.0.0.7";
    settings.ampPort = 502;
    settings.loadingMode = 254;
    settings.scripts[5][9] = "3 1.2.3.4 12 34 255 1";
    // MemoryText turns the settings into file text. Reading that text and writing it again must
    // give the same bytes.
    const std::string text = sim::MemoryText(settings);
    sim::SimSettings read;
    read.scripts[0][0] = "7 1.1.1.1 12 34 1"; // not in the file: gone after the read
    ASSERT_TRUE(sim::ReadMemoryText(text, read));
    EXPECT_EQ(sim::MemoryText(read), text);
    EXPECT_EQ(read.scripts[0][0], "");

    // Every good file starts with this header line; the first bad text lacks it.
    const std::string header = "vantor-sim memory 1\n";
    // The other refusals are port 70000, ip without a value, slot 7, position 11, a step without
    // payload, and an unknown key.
    for (const std::string& bad : {std::string("ip 10.0.0.1\n"), header + "ampport 70000\n", header + "ip\n",
                                   header + "step 7 1 7 1.1.1.1 12 34 1\n", header + "step 1 11 x\n",
                                   header + "step 1 1\n", header + "colour blue\n"}) {
        SCOPED_TRACE(bad);
        // A copy of the good settings, so that after each refused read MemoryText can show that
        // nothing in it changed.
        sim::SimSettings kept = settings;
        std::string error;
        EXPECT_FALSE(sim::ReadMemoryText(bad, kept, &error));
        // Each refusal must also give a reason through the error string.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(sim::MemoryText(kept), text);
    }
}

} // namespace
} // namespace vantor
