// The hall engine driven as the window drives it, in the process and without printing:
// what it tells by port, what it refuses before any port is opened, a stop flag, and
// the record and history lines filed under the program that ran it.

#include "SimServer.h"
#include "TempDir.h"

#include "app/DeviceHistory.h"
#include "app/Json.h"
#include "hall/HallJob.h"
#include "hall/PortInventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace vantor {
namespace {

// The texts a run told, by port, in the order they came; "finished: " marks `finished`.
class Told {
public:
    // Progress texts go in as they come and also call `onProgress` with the port, which lets a
    // test act in the middle of a run; finished texts go in with the "finished: " prefix. The
    // lambdas capture `this`, so the Told must outlive the run.
    HallCallbacks callbacks(const std::function<void(const std::string&)>& onProgress = {}) {
        return {[this, onProgress](const std::string& port, const std::string& text) {
                    add(port, text);
                    if (onProgress)
                        onProgress(port);
                },
                [this](const std::string& port, const std::string& text) { add(port, "finished: " + text); }};
    }
    // Returns a copy taken under the lock, so the caller can inspect it while callbacks may still
    // be appending.
    std::map<std::string, std::vector<std::string>> byPort() const {
        const std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    // Both callbacks end here, so entries from several ports never race on the map.
    void add(const std::string& port, const std::string& text) {
        const std::lock_guard lock(mutex_);
        texts_[port].push_back(text);
    }
    // Mutable so that the const byPort can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> texts_;
};

// Keeps an environment variable as it was around a test.
class EnvKept {
public:
    // An unset variable is kept as an empty optional, which tells the destructor to unset rather
    // than set.
    explicit EnvKept(const char* name) : name_(name) {
        if (const char* value = std::getenv(name))
            value_ = value;
    }
    // Overwrites whatever the test set (setenv's third argument 1) or removes it, so the variable
    // is as it was at construction.
    ~EnvKept() {
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Copying is deleted, since two copies would each restore the variable on destruction.
    EnvKept(const EnvKept&) = delete;
    EnvKept& operator=(const EnvKept&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> value_;
};

class HallEngine : public ::testing::Test {
protected:
    // Device histories are filed under VANTOR_DATA, which is why the history checks read
    // dir_/data/devices; data_ puts the old value back when the fixture is destroyed.
    void SetUp() override { ::setenv("VANTOR_DATA", (dir_ / "data").c_str(), 1); }

    // Simulators serial HALL-01, HALL-02, ... on the links hall0, hall1, ...
    void startHall(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            sim::SimOptions options;
            options.linkPath = port(i);
            options.baud = 115200;
            // The serial counts from 1, so simulator 0 is HALL-01 and simulator 1 is HALL-02,
            // matching the inventory rows.
            options.chip[5] = "HALL-0" + std::to_string(i + 1);
            sims_.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            // An ASSERT failure here returns only from startHall; the test body then goes on with
            // fewer simulators.
            ASSERT_TRUE(sims_.back()->start(&error)) << error;
        }
    }
    std::string port(std::size_t i) const { return dir_ / ("hall" + std::to_string(i)); }
    // Listed in sims_ order, so ports()[i] is the link of simulator i.
    std::vector<std::string> ports() const {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < sims_.size(); ++i)
            names.push_back(port(i));
        return names;
    }
    HallOptions options(HallJob command, const std::string& report = "") const {
        HallOptions o;
        o.command = command;
        o.file = dir_ / "hall.csv";
        // An empty report name leaves reportFile empty, so the run writes no record file.
        o.reportFile = report.empty() ? "" : dir_ / report;
        o.program = std::string(kProgramWindow);
        o.baud = 115200;
        return o;
    }
    // The lines the simulators received that change a device.
    std::vector<std::string> changesSent() const {
        // Read-only commands ("IP", "VNSCR/V …") are left out: each value prefix ends in a space,
        // and a match counts only at position 0. No prefix begins another, so each change is
        // counted once.
        std::vector<std::string> changes;
        for (const auto& sim : sims_)
            for (const std::string& line : sim->received())
                for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                    if (line.rfind(prefix, 0) == 0)
                        changes.push_back(line);
        return changes;
    }

    // Declared first and so destroyed last: the variable is restored only after the simulators and
    // the temporary folder are gone.
    EnvKept data_{"VANTOR_DATA"};
    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

TEST_F(HallEngine, ApplyTellsEachPortOnceFinishedAndFilesItsWritesUnderTheProgram) {
    startHall(2);
    test::WriteFile(dir_ / "hall.csv", "serial,DeviceIP\nHALL-01,10.0.4.21\nHALL-02,192.168.1.50\n");
    // The first port also under the name its link leads to: one device, opened once.
    std::vector<std::string> named = ports();
    // The extra name resolves to the same link as port(0), so the run must still open two devices
    // and tell only two ports.
    named.push_back(ResolvedPort(port(0)));
    Told told;
    // Never set, so the run has no reason to stop early.
    const std::atomic<bool> stop{false};
    const HallJobResult result = RunHallJob(options(HallJob::Apply, "record.json"), named, {}, told.callbacks(), stop);

    ASSERT_EQ(result.refusal, "");
    EXPECT_EQ(result.recordProblem, "");
    EXPECT_FALSE(result.stopped);
    ASSERT_EQ(result.run.devices.size(), 2U);
    EXPECT_EQ(result.run.devices[0].result, "programmed");
    EXPECT_EQ(result.run.devices[1].result, "unchanged");
    EXPECT_EQ(sims_[0]->device().settings().deviceIp, "10.0.4.21");

    const auto byPort = told.byPort();
    EXPECT_EQ(byPort.size(), 2U); // the second name of the first device is no port of the run
    for (const std::string& name : ports()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byPort.count(name));
        const std::vector<std::string>& texts = byPort.at(name);
        ASSERT_FALSE(texts.empty());
        // rfind with position 0 only matches at the start, so this checks that the last text is
        // the finished one.
        EXPECT_EQ(texts.back().rfind("finished: ", 0), 0U);
        // Exactly one finished text per port, even though port(0) was also named a second time.
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& text) { return text.rfind("finished: ", 0) == 0; }),
                  1);
    }
    EXPECT_EQ(byPort.at(port(0)).back(), "finished: serial HALL-01: programmed");

    const auto record = ParseJson(test::ReadFile(dir_ / "record.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("command"), "apply");
    EXPECT_EQ(record->at("devices").at(0).at("after").at("DeviceIP"), "10.0.4.21");
    // The write is in its own device's history under the program that made it; the
    // device left alone has none.
    const DeviceHistory history = ReadDeviceHistory(dir_ / "data/devices", "HALL-01");
    ASSERT_EQ(history.entries.size(), 1U);
    EXPECT_EQ(history.entries[0].program, kProgramWindow);
    EXPECT_EQ(history.entries[0].command, "apply");
    EXPECT_EQ(history.entries[0].port, port(0));
    EXPECT_TRUE(ReadDeviceHistory(dir_ / "data/devices", "HALL-02").entries.empty());
}

TEST_F(HallEngine, AStopDuringTheReadLeavesEveryDeviceAsItWasAndTheRecordSaysWho) {
    startHall(3);
    test::WriteFile(dir_ / "hall.csv", "serial,DeviceIP\nHALL-01,10.0.4.21\nHALL-02,10.0.4.22\nHALL-03,10.0.4.23\n");
    // Not const, because the progress callback sets it from inside the run.
    std::atomic<bool> stop{false};
    Told told;
    // Stopped on the first word of the first device: every device is still being read.
    const HallJobResult result =
        RunHallJob(options(HallJob::Apply, "record.json"), ports(), {},
                   told.callbacks([&](const std::string&) { stop = true; }), stop, "the stop button");

    EXPECT_TRUE(result.stopped);
    // Proves the stop kept every write from going out, not only that the devices were marked
    // stopped.
    EXPECT_EQ(changesSent(), std::vector<std::string>{});
    for (const HallDevice& device : result.run.devices) {
        SCOPED_TRACE(device.port);
        EXPECT_TRUE(device.stopped) << device.result << ": " << device.note;
    }
    // All three ports still told something, so each device was reached before it stopped.
    EXPECT_EQ(told.byPort().size(), 3U);
    const auto record = ParseJson(test::ReadFile(dir_ / "record.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("stopped"), "the stop button");
    EXPECT_EQ(record->at("ok"), false);
}

TEST_F(HallEngine, RefusesBeforeAnyPortIsOpened) {
    startHall(1);
    test::WriteFile(dir_ / "hall.csv", "serial,DeviceIP\nHALL-01,10.0.4.21\n");
    struct Case {
        const char* name;
        std::function<void(HallOptions&)> change;
        std::string refusal; // the start of it
        bool noPort = false;
    };
    // Each refusal is matched only on its start; the first case's start is the missing path
    // followed by ": ".
    const Case cases[] = {
        {"no inventory", [&](HallOptions& o) { o.file = dir_ / "missing.csv"; }, dir_ / "missing.csv: "},
        {"the record would replace the inventory", [&](HallOptions& o) { o.reportFile = o.file; }, "--report "},
        {"the record's folder is missing", [&](HallOptions& o) { o.reportFile = dir_ / "gone/r.csv"; }, "--report "},
        {"an apply with nowhere to keep its backups",
         [](HallOptions&) {
             ::unsetenv("VANTOR_DATA");
             ::unsetenv("XDG_DATA_HOME");
             ::unsetenv("HOME");
         },
         "no folder for backups: "},
        {"no port", [](HallOptions&) {}, "no serial port found", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before `c.change`, so whatever a case unsets is put back before the next case
        // runs.
        const EnvKept xdg("XDG_DATA_HOME"), home("HOME"), data("VANTOR_DATA");
        HallOptions o = options(HallJob::Apply);
        c.change(o);
        Told told;
        const std::atomic<bool> stop{false};
        // Only the "no port" case passes an empty list; every other case gives the real port, so
        // the refusal must come from the options.
        const std::vector<std::string> named = c.noPort ? std::vector<std::string>{} : ports();
        const HallJobResult result = RunHallJob(o, named, {}, told.callbacks(), stop);
        EXPECT_EQ(result.refusal.rfind(c.refusal, 0), 0U) << result.refusal;
        EXPECT_TRUE(result.run.devices.empty());
        EXPECT_TRUE(told.byPort().empty());
    }
    // Across every case the one simulator received nothing, so each refusal came before its port
    // was opened.
    EXPECT_EQ(sims_[0]->received(), std::vector<std::string>{});
}

} // namespace
} // namespace vantor
