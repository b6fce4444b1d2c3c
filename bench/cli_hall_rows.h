#pragma once
// The hall rows of cli_bench: plan and apply of one inventory on N simulated devices,
// each with its own serial number and its own values (the configuration and six
// scripts of ten steps), and the apply again once nothing differs.

#include "SimServer.h"
#include "TempDir.h"

#include "script/ScriptFile.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::bench {

// `run(args)` runs vantor-cli in `dir` and gives its exit status; `median` of the rounds.
inline bool HallRows(const test::TempDir& dir, int rounds, int baud, const std::function<int(const std::string&)>& run,
                     const std::function<double(std::vector<double>)>& median) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (int n = 1; n <= 6; ++n) {
        std::vector<std::string> rows;
        for (int i = 1; i <= 10; ++i)
            rows.push_back("192.168.20." + std::to_string(30 + n) + "#presetload#" + std::to_string(i + n));
        SaveScriptFile(dir / ("hall" + std::to_string(n) + ".vntscr"), rows);
    }
    std::printf("\nhall: one inventory, each device its own values (configuration + 6 scripts x 10 steps)\n");
    // Once nothing differs the devices hold full script slots, whose longer answers take
    // longer on the wire: the apply that finds nothing to do is set against a plan of
    // the same devices.
    std::printf("%4s  %10s  %11s  %19s  %20s  %15s  %21s\n", "N", "plan (ms)", "apply (ms)", "plan, same (ms)",
                "apply, same (ms)", "apply / single", "apply, same / plan");
    double single = 0;
    for (const int count : {1, 4, 16}) {
        std::vector<std::unique_ptr<sim::SimServer>> sims;
        std::string ports;
        std::string csv = "serial,DeviceIP,AMPIP,AMPPORT,AMPLOADING,script1,script2,script3,script4,script5,script6\n";
        for (int i = 0; i < count; ++i) {
            sim::SimOptions options;
            options.linkPath = dir / ("hall" + std::to_string(i));
            options.baud = baud;
            options.chip[5] = "HALL-" + std::to_string(1000 + i);
            sims.push_back(std::make_unique<sim::SimServer>(options));
            if (!sims.back()->start())
                return false;
            ports += options.linkPath + "\n";
            csv += options.chip[5] + ",10.0.4." + std::to_string(10 + i) + ",10.0.5." + std::to_string(10 + i) + "," +
                   std::to_string(5000 + i) + ",16";
            for (int n = 1; n <= 6; ++n)
                csv += ",hall" + std::to_string(n) + ".vntscr";
            csv += "\n";
        }
        test::WriteFile(dir / "hall-ports.txt", ports);
        test::WriteFile(dir / "hall.csv", csv);
        std::vector<sim::SimSettings> initial;
        for (const auto& s : sims)
            initial.push_back(s->device().settings());
        const std::string args =
            "--ports hall-ports.txt --baud " + std::to_string(baud) + " --backup-dir '" + dir.path() + "/backups' ";
        std::vector<double> plans, applies, plansAgain, agains;
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t i = 0; i < sims.size(); ++i)
                sims[i]->editDevice([&](sim::SimDevice& d) { d.settings() = initial[i]; });
            auto start = Clock::now();
            if (run(args + "plan hall.csv") != 0)
                return false;
            plans.push_back(ms(Clock::now() - start));
            start = Clock::now();
            if (run(args + "apply hall.csv") != 0)
                return false;
            applies.push_back(ms(Clock::now() - start));
            start = Clock::now();
            if (run(args + "plan hall.csv") != 0)
                return false;
            plansAgain.push_back(ms(Clock::now() - start));
            start = Clock::now();
            if (run(args + "apply hall.csv") != 0)
                return false;
            agains.push_back(ms(Clock::now() - start));
        }
        const double apply = median(applies);
        if (count == 1)
            single = apply;
        std::printf("%4d  %10.0f  %11.0f  %19.0f  %20.0f  %15.2f  %21.2f\n", count, median(plans), apply,
                    median(plansAgain), median(agains), apply / single, median(agains) / median(plansAgain));
    }
    return true;
}

} // namespace vantor::bench
