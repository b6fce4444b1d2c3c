// What the window shows of a record, and what a write takes from the window.

#include "config/DeviceDisplay.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantor;

// Only the port, loading mode and temperature are set, so each row shows how those record values
// reach the window. In these rows the default-port box is ticked only for port 1234. Loading codes
// 15, 14, 16 and 17 select list positions 1 to 4, and 0 selects position 0. Code 254 gives
// Scripting with position 0. Codes 255 and -1 leave the list as it is, with position -1.
TEST(DeviceDisplay, PortLoadingModeAndTemperatureFollowTheRecord) {
    struct Case {
        int32_t port;
        int32_t loading;
        float temperature;
        bool defaultPort;
        LoadingModeAction action;
        int position;
        const char* temperatureText;
    };
    // A NaN temperature is shown as 0.0. So is -0.04, which rounds without its minus sign. -3.25
    // shows as -3.2, because the halfway case goes to the even tenth.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1234, 15, 41.5f, true, LoadingModeAction::Select, 1, "Board Temp: 41.5C"},
        {502, 17, 41.46f, false, LoadingModeAction::Select, 4, "Board Temp: 41.5C"},
        {0, 0, 0.0f, false, LoadingModeAction::Select, 0, "Board Temp: 0.0C"}, // a read that got no answers
        {1235, 254, -3.25f, false, LoadingModeAction::Scripting, 0, "Board Temp: -3.2C"},
        {-1234, 255, 100.0f, false, LoadingModeAction::Leave, -1, "Board Temp: 100.0C"},
        {1234, -1, -0.04f, true, LoadingModeAction::Leave, -1, "Board Temp: 0.0C"},
        {1234, 14, nan, true, LoadingModeAction::Select, 2, "Board Temp: 0.0C"},
        {1234, 16, 3e38f, true, LoadingModeAction::Select, 3, nullptr}, // huge: still one decimal
    };
    for (const Case& c : cases) {
        DeviceConfig config;
        config.ampPort = c.port;
        config.loadingMode = c.loading;
        config.temperature = c.temperature;
        // The chip info is left empty because only the record's fields are checked here.
        const DeviceDisplay d = DeviceDisplayFor(config, {});
        SCOPED_TRACE(testing::Message() << "port " << c.port << " loading " << c.loading);
        // The port text is the plain decimal of the record's value, sign included, with no range
        // check.
        EXPECT_EQ(d.ampPortText, std::to_string(c.port));
        EXPECT_EQ(d.defaultPort, c.defaultPort);
        EXPECT_EQ(d.loading.action, c.action);
        EXPECT_EQ(d.loading.position, c.position);
        // A null expected text means that only the shape of the label is fixed.
        if (c.temperatureText) {
            EXPECT_EQ(d.temperatureText, c.temperatureText);
        } else {
            const std::string& t = d.temperatureText;
            // For the huge value the label must have the prefix, end in C, and have the point
            // third from the end. That leaves exactly one digit between the point and the C.
            EXPECT_TRUE(t.starts_with("Board Temp: ") && t.ends_with("C") && t[t.size() - 3] == '.') << t;
        }
    }
}

// Addresses pass through unchanged, and each chip text except the internal name gets a label. The
// serial keeps its label even when its value is empty, as the all-empty call at the end shows.
TEST(DeviceDisplay, AddressesAndLabelsComeFromRecordAndChip) {
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    // The braces fill chipset, clock, firmware, hardware, internal name and serial in that order,
    // as the expected labels below show.
    const ChipInfo chip{"STM32F407", "168 MHz", "V1.2", "R3", "vantor-a", "00012345"};
    const DeviceDisplay d = DeviceDisplayFor(config, chip);
    EXPECT_EQ(d.deviceIp, config.deviceIp);
    EXPECT_EQ(d.netmask, config.netmask);
    EXPECT_EQ(d.ampIp, config.ampIp);
    EXPECT_EQ(d.info.serial, "Serial: 00012345");
    EXPECT_EQ(d.info.chipset, "Chipsatz: STM32F407");
    EXPECT_EQ(d.info.cpuClock, "CPU Clock: 168 MHz");
    EXPECT_EQ(d.info.firmware, "Firmware: V1.2");
    EXPECT_EQ(d.info.hardware, "Hardware: R3");
    EXPECT_EQ(d.info.internalName, "vantor-a") << "the internal name has no prefix";

    const DeviceDisplay empty = DeviceDisplayFor({}, {});
    EXPECT_EQ(empty.info.serial, "Serial: ");
    EXPECT_EQ(empty.info.internalName, "");
}

// ConfigFromWindow reads the port as the leading digits of the text, so "80x" gives 80. An empty
// port field gives 1234 when the default box is ticked and 0 when it is not. A ticked scripting
// box writes loading mode 254 whatever list code was chosen. Otherwise the list code is copied,
// including -1.
TEST(DeviceDisplay, WindowFieldsGiveTheRecordToWrite) {
    struct Case {
        const char* portText;
        bool defaultPort;
        int loadingCode;
        bool scripting;
        int32_t port;
        int32_t loading;
    };
    const Case cases[] = {
        {"1234", true, 15, false, 1234, 15},
        {"", true, 15, false, 1234, 15}, // the box as built: its field still empty
        {"502", false, 0, false, 502, 0},
        {"", false, 17, false, 0, 17},          // an empty port field
        {"65536", false, 16, false, 65536, 16}, // no range check
        {"80x", false, -1, false, 80, -1},      // number up to the first non-digit; no entry chosen
        {"1234", true, 15, true, 1234, 254},    // scripting wins over the list
        {"1234", true, -1, true, 1234, 254},
    };
    for (const Case& c : cases) {
        WindowConfig window;
        window.deviceIp = Ipv4Value("10.0.0.5");
        window.netmask = 0; // a blank field
        window.ampIp = Ipv4Value("192.168.0.200");
        window.ampPortText = c.portText;
        window.defaultPortChecked = c.defaultPort;
        window.loadingCode = c.loadingCode;
        window.scriptingChecked = c.scripting;
        DeviceConfig record;
        record.temperature = 41.5f;
        // The record's netmask 99 is replaced by the window's zero, so a blank field is written as
        // zero rather than keeping the old mask.
        record.netmask = 99;
        const DeviceConfig taken = ConfigFromWindow(window, record);
        SCOPED_TRACE(c.portText);
        EXPECT_EQ(taken.deviceIp, window.deviceIp);
        EXPECT_EQ(taken.netmask, 0u);
        EXPECT_EQ(taken.ampIp, window.ampIp);
        EXPECT_EQ(taken.ampPort, c.port);
        EXPECT_EQ(taken.loadingMode, c.loading);
        EXPECT_FLOAT_EQ(taken.temperature, 41.5f) << "the temperature is never taken from the window";
    }
}
