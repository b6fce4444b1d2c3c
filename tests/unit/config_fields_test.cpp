/*
 * Checks the pure helpers that turn a device configuration into the text commands sent to the
 * device. It covers the order of the read commands, the write commands built from a record, the
 * AMPLOADING value that each loading code and scripting choice produce, and the lookup from a
 * loading code to its position in the list of loading modes.
 */
#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

using Lines = std::vector<std::string>;

// Codes of zero or below always write 255. For higher codes, confirmed scripting writes 254 in
// place of the code (15 with scripting gives "AMPLOADING 254"); otherwise the code itself is
// written.
TEST(ConfigFields, LoadingCommandFollowsTheWriteRule) {
    const struct {
        int32_t code;
        bool scriptingConfirmed;
        const char* command;
    } cases[] = {
        {0, false, "AMPLOADING 255"},   {0, true, "AMPLOADING 255"},    {-7, false, "AMPLOADING 255"},
        {15, false, "AMPLOADING 15"},   {17, false, "AMPLOADING 17"},   {15, true, "AMPLOADING 254"},
        {254, false, "AMPLOADING 254"}, {255, false, "AMPLOADING 255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadingCommand(c.code, c.scriptingConfirmed), c.command) << c.code << " " << c.scriptingConfirmed;
}

// Positions follow the list order, so 15 is at position 1 and 17 at position 4. The scripting
// code, the none code and -1 are not in the list and give -1.
TEST(ConfigFields, LoadingModeIndexFindsOnlyListedCodes) {
    for (size_t i = 0; i < LoadingModes().size(); ++i) {
        EXPECT_EQ(LoadingModes()[i].position, static_cast<int>(i));
        EXPECT_EQ(LoadingModeIndex(LoadingModes()[i].code), static_cast<int>(i));
    }
    EXPECT_EQ(LoadingModeIndex(15), 1);
    EXPECT_EQ(LoadingModeIndex(17), 4);
    EXPECT_EQ(LoadingModeIndex(kLoadingCodeScripting), -1);
    EXPECT_EQ(LoadingModeIndex(kLoadingCodeNone), -1);
    EXPECT_EQ(LoadingModeIndex(-1), -1);
}

TEST(ConfigFields, ReadAndWriteSequences) {
    EXPECT_EQ(ConfigReadCommands(),
              (Lines{"", "IP", "NET", "AMPIP", "AMPPORT", "AMPLOADING", "TEMP", "LOADTOPRESET", "/ss/chip"}));

    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.10");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.0.200");
    config.ampPort = 1234;
    config.loadingMode = 16;
    EXPECT_EQ(ConfigWriteCommands(config, false), (Lines{"", "IP 192.168.1.10", "NET 255.255.255.0",
                                                         "AMPIP 192.168.0.200", "AMPPORT 1234", "AMPLOADING 16"}));
    // The scripting flag changes only the last command.
    EXPECT_EQ(ConfigWriteCommands(config, true).back(), "AMPLOADING 254");

    // An untouched record still programs every field.
    EXPECT_EQ(ConfigWriteCommands({}, false),
              (Lines{"", "IP 0.0.0.0", "NET 0.0.0.0", "AMPIP 0.0.0.0", "AMPPORT 0", "AMPLOADING 255"}));
}

} // namespace
} // namespace vantor
