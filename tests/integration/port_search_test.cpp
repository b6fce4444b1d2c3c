// The start-up port search, over simulated devices linked under port-like names.

#include "PtyPair.h"
#include "TempDir.h"

#include "SimServer.h"
#include "link/PortSearch.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace vantor {
namespace {

// Sets or unsets an environment variable for one scope.
class EnvOverride {
public:
    // The constructor keeps the previous value, if any, then sets the variable, or removes it when
    // `value` is empty; the destructor puts the old state back. name_ keeps the pointer, not a
    // copy, so the name must outlive the object, as the literal used here does.
    EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvOverride() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ScanPrefixes, ComeFromTheEnvironmentOrTheLinuxDefaults) {
    // Unset gives the three Linux defaults and an empty value gives no prefixes. Values split at
    // colons, and empty pieces, as in ":/tmp/a/COM::", are dropped.
    const struct {
        std::optional<std::string> variable;
        std::vector<std::string> prefixes;
    } cases[] = {
        {std::nullopt, {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}},
        {"", {}},
        {"/tmp/a/COM", {"/tmp/a/COM"}},
        {"/tmp/a/COM:/tmp/b/tty", {"/tmp/a/COM", "/tmp/b/tty"}},
        {":/tmp/a/COM::", {"/tmp/a/COM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        EnvOverride env("VANTOR_SCAN_PREFIXES", c.variable);
        EXPECT_EQ(ScanPrefixes(), c.prefixes);
    }
}

// One search scenario: the simulators to link, the configured name, and the expected detected list
// and chosen port, all relative to the temp folder.
struct SearchCase {
    const char* name;
    std::vector<std::string> devices; // names linked in the temporary folder
    std::string configured;           // "" or a name in the temporary folder
    std::vector<std::string> detected;
    std::string port;
    std::vector<std::string> silent = {}; // devices that take commands and answer nothing
};

// The detected lists are in numeric order, for example COM3 before COM5 and COM9 before COM10.
const SearchCase kSearchCases[] = {
    {"highest scanned port wins", {"COM5", "COM3"}, "", {"COM3", "COM5"}, "COM5"},
    {"no port at all", {}, "", {}, ""},
    {"configured stable path that answers is used, nothing else is asked",
     {"COM3", "vantor"},
     "vantor",
     {"vantor"},
     "vantor"},
    {"stable path alone counts as a port", {"vantor"}, "vantor", {"vantor"}, "vantor"},
    {"configured numbered port that answers wins over a higher one", {"COM3", "COM5"}, "COM3", {"COM3"}, "COM3"},
    {"silent stable path outside the scan is appended and chosen",
     {"COM3", "vantor"},
     "vantor",
     {"COM3", "vantor"},
     "vantor",
     {"vantor"}},
    {"silent configured name leaves the choice to the scan, listed once",
     {"COM3", "COM5"},
     "COM3",
     {"COM3", "COM5"},
     "COM5",
     {"COM3"}},
    {"configured port that does not open is dropped", {"COM3"}, "gone", {"COM3"}, "COM3"},
    {"numbers are decimal, not digit by digit",
     {"COM9", "COM10", "COM40", "COM41"},
     "",
     {"COM9", "COM10", "COM40"},
     "COM40"},
};

TEST(FindDevicePort, ScansNumberedNamesAndKeepsAStableConfiguredPath) {
    for (const SearchCase& c : kSearchCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::vector<std::unique_ptr<sim::SimServer>> devices;
        for (const std::string& name : c.devices) {
            sim::SimOptions options;
            options.linkPath = dir / name;
            options.baud = 115200;
            options.silent = std::find(c.silent.begin(), c.silent.end(), name) != c.silent.end();
            devices.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            ASSERT_TRUE(devices.back()->start(&error)) << error;
        }

        SerialParams params;
        // An empty configured name stays empty instead of becoming the bare folder path.
        params.port = c.configured.empty() ? "" : dir / c.configured;
        // Only dir/COM is scanned, so a stable name like "vantor" is never found by the scan
        // itself.
        const PortSearchResult result = FindDevicePort(params, {dir / "COM"});

        std::vector<std::string> expected;
        for (const std::string& name : c.detected) {
            expected.push_back(dir / name);
        }
        EXPECT_EQ(result.detected, expected);
        EXPECT_EQ(result.port, c.port.empty() ? "" : dir / c.port);
        EXPECT_EQ(result.anyOpened, !expected.empty());
        // configuredAnswered needs a configured port that answered and became the only detected
        // one. For example, "configured numbered port that answers" ends with detected {COM3} and
        // the flag true.
        EXPECT_EQ(result.configuredAnswered, result.port == params.port && result.detected.size() == 1 &&
                                                 !c.configured.empty() && c.silent.empty());
        // Each port was asked straight, without anything else: once by the scan when
        // its name is scanned, and once more by the probe when it is the configured one.
        const bool scanRan = !result.configuredAnswered;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string& name = c.devices[i];
            const bool scanned = scanRan && std::find(c.detected.begin(), c.detected.end(), name) != c.detected.end() &&
                                 name.rfind("COM", 0) == 0;
            // For example, in "silent configured name leaves the choice to the scan", COM3 is
            // asked twice (once by the probe, once by the scan) and COM5 once.
            const std::size_t asked = (scanned ? 1u : 0u) + (name == c.configured ? 1u : 0u);
            EXPECT_EQ(devices[i]->received(), std::vector<std::string>(asked, "/ss/check")) << name;
        }
    }
}

TEST(FindDevicePort, ProbesTheConfiguredPortUntilItAnswersOrForAboutOneSecond) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        test::TempDir dir;
        sim::SimOptions options;
        options.linkPath = dir / "vantor";
        options.baud = 115200;
        options.silent = silent;
        sim::SimServer device(options);
        ASSERT_TRUE(device.start());

        SerialParams params;
        params.port = device.portPath();
        const auto start = std::chrono::steady_clock::now();
        // There are no scan prefixes, so only the configured port is probed.
        const PortSearchResult result = FindDevicePort(params, {});
        const auto elapsed = std::chrono::steady_clock::now() - start;

        // The silent port is still chosen.
        EXPECT_EQ(result.port, device.portPath());
        EXPECT_EQ(device.received(), std::vector<std::string>{"/ss/check"});
        if (silent)
            EXPECT_GE(elapsed, std::chrono::milliseconds(1001)) << "a silent port gets the whole probe";
        else
            EXPECT_LT(elapsed, std::chrono::milliseconds(1001)) << "the answer ends the probe";
    }
}

// A port another program holds is there, not missing: the search names it apart
// from the ports that opened, scanned or configured.
TEST(FindDevicePort, NamesThePortsAnotherProgramHolds) {
    test::TempDir dir;
    std::vector<std::unique_ptr<sim::SimServer>> devices;
    for (const char* name : {"COM2", "COM4", "vantor"}) {
        sim::SimOptions options;
        options.linkPath = dir / name;
        options.baud = 115200;
        devices.push_back(std::make_unique<sim::SimServer>(options));
        ASSERT_TRUE(devices.back()->start());
    }
    SerialParams params;
    // Holding these two ports open from here makes them busy for the search.
    auto heldScanned = SerialPort::open(dir / "COM4", params);
    auto heldConfigured = SerialPort::open(dir / "vantor", params);
    ASSERT_TRUE(heldScanned && heldConfigured);

    params.port = dir / "vantor";
    const PortSearchResult result = FindDevicePort(params, {dir / "COM"});
    // Busy ports are neither detected nor chosen, and the configured one is listed as busy too.
    EXPECT_EQ(result.detected, std::vector<std::string>{dir / "COM2"});
    EXPECT_EQ(result.port, dir / "COM2");
    EXPECT_EQ(result.busy, (std::vector<std::string>{dir / "COM4", dir / "vantor"}));

    // Releasing COM4 takes it off the busy list.
    heldScanned.reset();
    EXPECT_EQ(FindDevicePort(params, {dir / "COM"}).busy, std::vector<std::string>{dir / "vantor"});
}

} // namespace
} // namespace vantor
