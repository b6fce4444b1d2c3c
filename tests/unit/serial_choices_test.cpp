/*
 * Tests the serial-setting lists and the port list. Each choice list pairs a shown text with the
 * value it carries. MatchIndex and MatchSerialParams map stored values to list positions, and
 * SelectedSerialParams maps positions back, keeping the current value wherever a position is not
 * valid. PortChoices merges detected ports, ports found under a by-id folder and a device folder,
 * and the current port. The fixture builds those folders in a temporary tree, so no real device is
 * needed. The last tests cover the scan-prefix environment variable and the wording of open
 * failures.
 */
#include "link/PortList.h"
#include "link/SerialChoices.h"
#include "link/SerialPort.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Entries = std::vector<std::pair<std::string, int64_t>>;

// Flattens a list into text and value pairs so a whole list compares in one EXPECT_EQ.
Entries EntriesOf(SerialChoiceList list) {
    Entries entries;
    for (const SerialChoice& choice : list) {
        entries.emplace_back(choice.text, choice.value);
    }
    return entries;
}

// Positions and carried values differ. Parity lists "Odd" fourth though it carries 1, and the
// stop-bit entries carry 1, 2 and 3.
TEST(SerialChoices, ListsShowTheirEntriesInOrderWithTheValuesTheyCarry) {
    EXPECT_EQ(
        EntriesOf(BaudChoices()),
        (Entries{
            {"1200", 1200}, {"2400", 2400}, {"9600", 9600}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200}}));
    EXPECT_EQ(EntriesOf(ParityChoices()),
              (Entries{{"Keine", 0}, {"Gerade (Even)", 2}, {"Mark", 3}, {"Odd", 1}, {"Space", 4}}));
    EXPECT_EQ(EntriesOf(DataBitsChoices()), (Entries{{"7 Bits", 7}, {"8 Bits", 8}}));
    EXPECT_EQ(EntriesOf(StopBitsChoices()), (Entries{{"1 Bits", 1}, {"1,5 Bits", 2}, {"2 Bits", 3}}));
    EXPECT_EQ(EntriesOf(HandshakeChoices()),
              (Entries{{"Kein handshaking", 0}, {"Kein handshaking, RTS ON", 1}, {"RTS/CTS", 2}, {"Xon/Xoff", 3}}));
}

TEST(SerialChoices, MatchIndexFindsTheEntryCarryingTheValueNotThePositionOfTheCode) {
    EXPECT_EQ(MatchIndex(ParityChoices(), 1), 3); // "Odd"
    EXPECT_EQ(MatchIndex(ParityChoices(), 2), 1); // "Gerade (Even)"
    EXPECT_EQ(MatchIndex(BaudChoices(), 115200), 5);
    // No baud entry carries 14400, so the answer is -1.
    EXPECT_EQ(MatchIndex(BaudChoices(), 14400), -1);
    EXPECT_EQ(MatchIndex(ParityChoices(), -1), -1);
}

TEST(SerialChoices, StopBitsConvertBetweenStoredAndCarried) {
    const std::pair<float, int64_t> pairs[] = {{1.0f, 1}, {1.5f, 2}, {2.0f, 3}};
    for (const auto& [stored, carried] : pairs) {
        EXPECT_EQ(StopBitsCarried(stored), carried) << stored;
        EXPECT_EQ(StopBitsStored(carried), stored) << carried;
    }
    // The port treats any other value as one and a half, but no entry shows it.
    for (const float odd : {0.0f, 1.25f, 3.0f, -1.0f}) {
        EXPECT_EQ(StopBitsCarried(odd), std::nullopt) << odd;
    }
    for (const int64_t odd : {0, 4, -1}) {
        EXPECT_EQ(StopBitsStored(odd), std::nullopt) << odd;
    }
}

// Trace: 57600 is fifth in the baud list, so 4. Parity 1 is "Odd", at 3. Seven bits is first, so
// 0. 1.5 is second, so 1. Handshake 3 is "Xon/Xoff", at 3.
TEST(SerialChoices, SelectionMatchesParamsAndGivesThemBack) {
    SerialParams params;
    params.port = "/dev/ttyACM0";
    params.baud = 57600;
    params.parity = 1;
    params.dataBits = 7;
    params.stopBits = 1.5f;
    params.handshake = 3;
    const SerialSelection selection = MatchSerialParams(params);
    EXPECT_EQ(selection.baud, 4);
    EXPECT_EQ(selection.parity, 3);
    EXPECT_EQ(selection.dataBits, 0);
    EXPECT_EQ(selection.stopBits, 1);
    EXPECT_EQ(selection.handshake, 3);

    // Starting from default params shows that every list field comes from the selection alone.
    const SerialParams back = SelectedSerialParams(SerialParams{}, selection);
    EXPECT_EQ(back.baud, 57600);
    EXPECT_EQ(back.parity, 1);
    EXPECT_EQ(back.dataBits, 7);
    EXPECT_EQ(back.stopBits, 1.5f);
    EXPECT_EQ(back.handshake, 3);
    EXPECT_EQ(back.port, ""); // the port is not one of the lists
}

TEST(SerialChoices, ListWithoutSelectionKeepsTheCurrentValue) {
    SerialParams current;
    current.baud = 14400; // no entry carries it
    current.parity = 9;
    current.dataBits = 5;
    current.stopBits = 1.25f;
    current.handshake = 7;
    const SerialSelection none = MatchSerialParams(current);
    // Each field that no entry carries matches as -1.
    EXPECT_EQ(none.baud, -1);
    EXPECT_EQ(none.parity, -1);
    EXPECT_EQ(none.dataBits, -1);
    EXPECT_EQ(none.stopBits, -1);
    EXPECT_EQ(none.handshake, -1);

    // Each position is one past its list's end: 6 baud, 5 parity, 2 data-bit, 3 stop-bit and 4
    // handshake entries. Both -1 and these keep the current values.
    SerialSelection outOfRange{6, 5, 2, 3, 4};
    for (const SerialSelection& selection : {none, outOfRange}) {
        const SerialParams kept = SelectedSerialParams(current, selection);
        EXPECT_EQ(kept.baud, 14400);
        EXPECT_EQ(kept.parity, 9);
        EXPECT_EQ(kept.dataBits, 5);
        EXPECT_EQ(kept.stopBits, 1.25f);
        EXPECT_EQ(kept.handshake, 7);
    }
}

// ---- port list ----

struct PortFolderFixture : ::testing::Test {
    TempDir dir;
    std::string root;
    // byId and dev are the scanned folders. onlyUnder, when set, restricts them by prefix.
    PortFolders folders;

    void SetUp() override {
        // canonical: the links resolve to real paths, and /tmp may itself be a link.
        root = fs::canonical(dir.path()).string();
        folders.byId = root + "/by-id";
        folders.dev = root + "/dev";
        fs::create_directories(folders.byId);
        fs::create_directories(folders.dev);
        // Of these names, only ttyACM0 and the ttyUSB names ending in digits are listed. ttyS0,
        // ttyUSBx and tty are left out, as the expected list shows.
        for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM0", "ttyS0", "ttyUSBx", "tty"}) {
            test::WriteFile(dev(name), "");
        }
        // Relative link into the dev folder. The dangling link next to it names a missing ttyUSB9
        // and must not be listed.
        fs::create_symlink("../dev/ttyACM0", folders.byId + "/usb-Brekka_Vantor-if00");
        fs::create_symlink("../dev/ttyUSB9", folders.byId + "/usb-unplugged-if00"); // dangling
    }
    std::string dev(const std::string& name) const { return folders.dev + "/" + name; }
    std::string byId(const std::string& name) const { return folders.byId + "/" + name; }
};

TEST_F(PortFolderFixture, PresentPortsListLinksBeforeTheirDeviceThenNumberedDevices) {
    // The by-id link comes before its device. ttyUSB names sort by number, so 10 follows 2.
    EXPECT_EQ(PresentPorts(folders), (std::vector<std::string>{byId("usb-Brekka_Vantor-if00"), dev("ttyACM0"),
                                                               dev("ttyUSB0"), dev("ttyUSB2"), dev("ttyUSB10")}));
}

TEST_F(PortFolderFixture, ChoicesHoldDetectedOnceThenPresentThenTheCurrentPort) {
    const std::vector<std::string> detected{dev("ttyUSB2"), dev("ttyACM0"), dev("ttyUSB2")};
    const std::string current = "/dev/serial/by-id/usb-Brekka_Vantor_0042-if00"; // not plugged in now
    // Trace: ttyUSB2 leads, once despite being detected twice. ttyACM0, though detected, appears
    // only after its by-id link. The other present ports follow without repeats, and current comes
    // last because it is not present.
    EXPECT_EQ(PortChoices(detected, current, folders),
              (std::vector<std::string>{dev("ttyUSB2"), byId("usb-Brekka_Vantor-if00"), dev("ttyACM0"), dev("ttyUSB0"),
                                        dev("ttyUSB10"), current}));

    // A current port already listed, or none at all, adds nothing.
    for (const std::string& listed : {dev("ttyUSB0"), std::string()}) {
        // ttyUSB0 is already present and the empty name is nothing, so each list is just the five
        // present ports.
        const auto choices = PortChoices({}, listed, folders);
        EXPECT_EQ(choices.size(), 5u) << listed;
    }
}

TEST_F(PortFolderFixture, OnlyNamesUnderTheGivenPrefixesAreOffered) {
    const std::vector<std::string> detected{"/tmp/elsewhere/pty0"};
    folders.onlyUnder = std::vector<std::string>{dev("ttyUSB1"), byId("usb-")};
    // Prefixes filter only folder-found ports. The "usb-" prefix keeps the link, and the "ttyUSB1"
    // prefix keeps ttyUSB10 but drops ttyUSB0, ttyUSB2 and ttyACM0. The detected port outside
    // every prefix is still offered.
    EXPECT_EQ(PortChoices(detected, "", folders),
              (std::vector<std::string>{"/tmp/elsewhere/pty0", byId("usb-Brekka_Vantor-if00"), dev("ttyUSB10")}));
    folders.onlyUnder = std::vector<std::string>{};
    // An empty prefix list offers no folder port at all, unlike an unset one. Only detected and
    // current remain.
    EXPECT_EQ(PortChoices(detected, dev("ttyUSB0"), folders),
              (std::vector<std::string>{"/tmp/elsewhere/pty0", dev("ttyUSB0")}));
}

TEST(PortList, SystemFoldersFollowTheScanPrefixesWhenSet) {
    const char* old = std::getenv("VANTOR_SCAN_PREFIXES");
    // The variable's old value is kept, so the test can put it back and not change later tests.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    ::unsetenv("VANTOR_SCAN_PREFIXES");
    const PortFolders system = SystemPortFolders();
    EXPECT_EQ(system.byId, "/dev/serial/by-id");
    EXPECT_EQ(system.dev, "/dev");
    // Unset means no prefix filtering.
    EXPECT_FALSE(system.onlyUnder.has_value());

    ::setenv("VANTOR_SCAN_PREFIXES", "/tmp/a/pty:/tmp/b/tty", 1);
    // The value is split at colons.
    EXPECT_EQ(SystemPortFolders().onlyUnder, (std::vector<std::string>{"/tmp/a/pty", "/tmp/b/tty"}));
    ::setenv("VANTOR_SCAN_PREFIXES", "", 1);
    // Set but empty gives an empty list, which filters out every folder port.
    EXPECT_EQ(SystemPortFolders().onlyUnder, std::vector<std::string>{});

    if (saved) {
        ::setenv("VANTOR_SCAN_PREFIXES", saved->c_str(), 1);
    } else {
        ::unsetenv("VANTOR_SCAN_PREFIXES");
    }
}

// ---- open failures ----

TEST(OpenFailure, CommonCausesAreSaidInPlainWords) {
    // EACCES and EPERM get the same advice, and ENOENT, ENODEV and ENXIO all read "no such
    // device". Other codes fall back to strerror.
    const std::pair<int, std::string> cases[] = {
        {EACCES, "permission denied: add the user to the dialout group"},
        {EPERM, "permission denied: add the user to the dialout group"},
        {EBUSY, "in use by another program"},
        {ENOENT, "no such device"},
        {ENODEV, "no such device"},
        {ENXIO, "no such device"},
        {EIO, std::strerror(EIO)},
    };
    for (const auto& [err, text] : cases) {
        EXPECT_EQ(OpenFailureText(err), text) << err;
    }

    std::string error;
    EXPECT_EQ(SerialPort::open("/nonexistent/ttyUSB0", {}, &error), nullptr);
    // The error joins "cannot open", the path and the text for the failure, here that of a missing
    // device.
    EXPECT_EQ(error, "cannot open /nonexistent/ttyUSB0: no such device");
}

} // namespace
} // namespace vantor
