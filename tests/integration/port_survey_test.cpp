// The Devices window's reading without the window: every port read on threads of its
// own, and a stop that lets every port go and says nothing after it.

#include "TempDir.h"

#include "SimServer.h"
#include "config/PortSurvey.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vantor {
namespace {

// Gathers the survey's events, which arrive from the readers' own threads, behind one mutex;
// readings are keyed by port, so a second reading of the same port would replace the first.
struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, PortReading> readings;
    int left = 0; // ports left out of the list
    bool done = false;

    PortSurvey::Events events() {
        PortSurvey::Events events;
        // A port with nothing behind it comes as an empty optional and is only counted in left.
        events.read = [this](const std::optional<PortReading>& reading) {
            const std::lock_guard lock(mutex);
            if (reading)
                readings[reading->port] = *reading;
            else
                ++left;
        };
        // Only the end wakes a waiter; a reading alone never notifies changed.
        events.done = [this] {
            const std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        };
        return events;
    }
    bool waitDone() {
        std::unique_lock lock(mutex);
        // The predicate also covers a done set before the wait began; false means the survey did
        // not end within 15 seconds.
        return changed.wait_for(lock, std::chrono::seconds(15), [this] { return done; });
    }
};

struct PortSurveyTest : ::testing::Test {
    test::TempDir dir;
    std::vector<std::unique_ptr<sim::SimServer>> devices;

    // Every device shares the prefix "ttyVNT" inside the temporary folder, so the plan's one
    // prefix takes in all of them.
    std::string port(int n) const { return dir.file("ttyVNT" + std::to_string(n)); }
    void addDevice(int n, const std::string& serial, bool silent = false) {
        sim::SimOptions options;
        options.linkPath = port(n);
        options.baud = 0;
        options.chip[5] = serial;
        options.silent = silent;
        devices.push_back(std::make_unique<sim::SimServer>(options));
        // A failed assertion here leaves only this helper, so callers go on with one device fewer.
        ASSERT_TRUE(devices.back()->start());
    }
    SurveyPlan plan() const {
        SurveyPlan plan;
        plan.prefixes = {dir.file("ttyVNT")};
        plan.folders.onlyUnder = std::vector<std::string>{};
        // The second test raises this limit so that its stop lands while the reader is still
        // waiting.
        plan.answerLimit = std::chrono::milliseconds(1000);
        return plan;
    }
};

TEST_F(PortSurveyTest, ReadsEveryPortAndLeavesOutThoseWithNothingBehindThem) {
    addDevice(0, "VNT-6000");
    addDevice(1, "VNT-6001");
    addDevice(2, "VNT-6002");       // held by another program
    addDevice(3, "VNT-6003", true); // silent, and only the search names it
    // Held open here until the test ends, so the survey finds port 2 taken and reports it Busy.
    std::unique_ptr<SerialPort> otherProgram = SerialPort::open(port(2), SerialParams{});
    ASSERT_NE(otherProgram, nullptr);
    SurveyPlan withHeld = plan();
    withHeld.heldPort = port(1); // the main window's: never opened here

    Collected collected;
    std::shared_ptr<PortSurvey> survey = PortSurvey::Start(withHeld, collected.events());
    ASSERT_TRUE(collected.waitDone());
    // Held while checking, so the map is not read while a reading could still be written into it.
    const std::lock_guard lock(collected.mutex);
    // Four devices: ports 0, 1 and 2 give readings, and the silent port 3 is the one counted as
    // left.
    ASSERT_EQ(collected.readings.size(), 3u);
    EXPECT_EQ(collected.left, 1);
    EXPECT_EQ(collected.readings[port(0)].answer, PortAnswer::Answers);
    ASSERT_TRUE(collected.readings[port(0)].chip.has_value());
    EXPECT_EQ(collected.readings[port(0)].chip->serial, "VNT-6000");
    EXPECT_TRUE(collected.readings[port(0)].config.has_value());
    EXPECT_EQ(collected.readings[port(1)].answer, PortAnswer::Connected);
    EXPECT_EQ(devices[1]->lineCount(), 0) << "the held port was written to";
    EXPECT_EQ(collected.readings[port(2)].answer, PortAnswer::Busy);
    // The device was asked the handshake, then its identity before its values.
    const std::vector<std::string> asked = devices[0]->received();
    // Gives the line's index, or asked.size() when it was never sent, so the last check proves
    // "IP" went out at all.
    const auto at = [&](const std::string& line) {
        return std::find(asked.begin(), asked.end(), line) - asked.begin();
    };
    EXPECT_LT(at("/ss/check"), at("/ss/chip"));
    EXPECT_LT(at("/ss/chip"), at("IP"));
    EXPECT_LT(at("IP"), static_cast<long>(asked.size()));
}

TEST_F(PortSurveyTest, AStopLetsThePortsGoAndEndsTheEvents) {
    addDevice(0, "VNT-7000", true); // silent: its reading waits out the handshake
    Collected collected;
    SurveyPlan slow = plan();
    slow.answerLimit = std::chrono::milliseconds(10000);
    std::shared_ptr<PortSurvey> survey = PortSurvey::Start(slow, collected.events());
    // The reader holds the port once the device has been asked.
    for (int tries = 0; tries < 5000 && devices[0]->lineCount() == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(devices[0]->lineCount(), 0);
    survey->stop();
    for (int tries = 0; tries < 5000 && survey->running() > 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(survey->running(), 0) << "the readers did not end";
    // The temporary port closes again at the end of this statement; while the survey still held
    // it, opening would fail as it does for port 2.
    EXPECT_NE(SerialPort::open(port(0), SerialParams{}), nullptr) << "the port was not let go";
    const std::lock_guard lock(collected.mutex);
    // After the stop neither the end nor any reading may reach the events.
    EXPECT_FALSE(collected.done);
    EXPECT_TRUE(collected.readings.empty());
}

} // namespace
} // namespace vantor
