// The Devices window's reading: the port search and the reads of every device found, for
// one simulated device and for sixteen, each at 9600 baud on a pseudo-terminal, and the
// ratio of the two (medians over the rounds). The ports are read side by side, so
// sixteen devices should cost little more than one.
// Usage: devices_bench [rounds (default 5)]

#include "SimServer.h"
#include "TempDir.h"

#include "config/PortSurvey.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    int answered = 0;
};

// One whole reading of the ports under `prefix`.
Run Survey(const std::string& prefix) {
    SurveyPlan plan;
    plan.params.baud = 9600;
    plan.prefixes = {prefix};
    plan.folders.onlyUnder = std::vector<std::string>{prefix};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Run run;
    PortSurvey::Events events;
    events.read = [&](const std::optional<PortReading>& reading) {
        const std::lock_guard lock(mutex);
        if (reading && reading->answer == PortAnswer::Answers)
            ++run.answered;
    };
    events.done = [&] {
        const std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    };
    const auto start = Clock::now();
    std::shared_ptr<PortSurvey> survey = PortSurvey::Start(plan, events);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    lock.unlock();
    while (survey->running() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of `rounds` readings over `count` devices.
double Measure(int count, int rounds) {
    test::TempDir dir;
    const std::string prefix = dir.file("ttyVNT");
    std::vector<std::unique_ptr<sim::SimServer>> devices;
    for (int n = 0; n < count; ++n) {
        sim::SimOptions options;
        options.linkPath = prefix + std::to_string(n);
        options.baud = 9600;
        options.chip[5] = "VNT-" + std::to_string(5000 + n);
        devices.push_back(std::make_unique<sim::SimServer>(options));
        if (!devices.back()->start()) {
            std::fprintf(stderr, "simulator %d did not start\n", n);
            std::exit(2);
        }
    }
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const Run run = Survey(prefix);
        if (run.answered != count) {
            std::fprintf(stderr, "%d of %d devices answered\n", run.answered, count);
            std::exit(1);
        }
        times.push_back(run.ms);
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double one = Measure(1, rounds);
    const double sixteen = Measure(16, rounds);
    std::printf("Devices window reading at 9600 baud, median of %d:\n", rounds);
    std::printf("  1 device:   %7.1f ms\n", one);
    std::printf("  16 devices: %7.1f ms\n", sixteen);
    std::printf("  ratio 16/1: %7.2f (aim: at most 1.30)\n", sixteen / one);
    return sixteen / one <= 1.3 ? 0 : 1;
}
