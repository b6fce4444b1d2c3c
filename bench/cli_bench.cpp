// Provisioning with vantor-cli: the configuration and six scripts of ten steps each,
// written and verified on N simulated devices (N = 1, 4, 16) at 115200 baud, once with
// --all (every device in parallel), once with --all --no-backup (what reading and
// keeping the backup before each change costs) and once device after device; and the
// single device against the pauses the window's transfers wait whatever the device does;
// and a hall programmed from one inventory (cli_hall_rows.h).
// First, what the backup costs one change on one device at the default 9600 baud: a
// write and a script write with their backup against the same with --no-backup, each
// changing everything (two files taken by turns), and with a backup when the device
// already holds the file.
// Usage: cli_bench [rounds (default 3)]

#include "Ser2net.h"
#include "SimServer.h"
#include "TempDir.h"
#include "cli_hall_rows.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 115200;
constexpr int kScripts = 6;
constexpr int kSteps = 10;

// The window's fixed pauses for the same work, answers not counted: the configuration
// write pauses 100 ms before each of its five commands and 250 ms at the end; a
// script write pauses 150 ms after clearing the slot, 10 ms after each row and 250 ms
// at the end.
constexpr double kWindowConfigWriteMs = 5 * 100 + 250;
constexpr double kWindowScriptWriteMs = 150 + kSteps * 10 + 250;
constexpr double kWindowProvisionMs = kWindowConfigWriteMs + kScripts * kWindowScriptWriteMs;

int Run(const std::string& folder, const std::string& prefix, const std::string& args) {
    const std::string command = "cd '" + folder + "' && VANTOR_SCAN_PREFIXES='" + prefix + "' '" VANTOR_CLI_PATH "' " +
                                args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The seven commands that provision `port`, or with "" every device (--all); false
// on any failure. Two sets of files that differ in every value and step are taken by
// turns, so each provisioning changes everything the one before it left (a device
// that already holds a file is not written again).
bool Provision(const std::string& folder, const std::string& prefix, const std::string& port, bool backup = true) {
    static int turn = 0;
    const std::string set = std::to_string(turn++ % 2);
    const std::string all = std::string(port.empty() ? "--all " : "") +
                            (backup ? "--backup-dir '" + folder + "/backups' " : "--no-backup ");
    const std::string target = port.empty() ? "" : " '" + port + "'";
    if (Run(folder, prefix, all + "write" + target + " cfg" + set + ".vntdev") != 0)
        return false;
    for (int n = 1; n <= kScripts; ++n) {
        const std::string number = std::to_string(n);
        if (Run(folder, prefix, all + "script write" + target + " " + number + " s" + number + "-" + set + ".vntscr") !=
            0)
            return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The milliseconds of one vantor-cli run; a failed run ends the bench.
double Timed(const std::string& folder, const std::string& prefix, const std::string& args) {
    const auto start = Clock::now();
    if (Run(folder, prefix, args) != 0) {
        std::fprintf(stderr, "vantor-cli %s failed\n", args.c_str());
        std::exit(1);
    }
    return Ms(Clock::now() - start);
}

// One device at the default line speed: a change with its backup against the same
// change without one. Prints one row per command.
bool BackupRows(const test::TempDir& dir, int rounds) {
    const std::string port = dir / "single0";
    sim::SimOptions options;
    options.linkPath = port;
    sim::SimServer sim(options); // 9600 baud, as vantor-cli's default
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return false;
    }
    // Two configurations and two scripts that differ in every value and step.
    for (int k = 0; k < 2; ++k) {
        DeviceConfig config;
        config.deviceIp = Ipv4Value("192.168.20." + std::to_string(20 + k));
        config.netmask = Ipv4Value(k == 0 ? "255.255.255.0" : "255.255.0.0");
        config.ampIp = Ipv4Value("192.168.20." + std::to_string(30 + k));
        config.ampPort = 1000 + k;
        config.loadingMode = 16 + k;
        SaveConfigFile(dir / ("turn" + std::to_string(k) + ".vntdev"), "", config);
        std::vector<std::string> rows;
        for (int i = 1; i <= kSteps; ++i)
            rows.push_back("192.168.20." + std::to_string(40 + k) + "#presetload#" + std::to_string(i + k));
        SaveScriptFile(dir / ("turn" + std::to_string(k) + ".vntscr"), rows);
    }
    const std::string backup = "--backup-dir '" + (dir / "single-backups") + "' ";
    std::printf("one device, 9600 baud (the default), median of %d\n", rounds);
    std::printf("%-14s  %14s  %16s  %6s  %22s  %6s\n", "command", "backup (ms)", "no backup (ms)", "ratio",
                "backup, held (ms)", "ratio");
    for (const bool script : {false, true}) {
        const auto command = [&](int k) {
            const std::string file = "turn" + std::to_string(k) + (script ? ".vntscr" : ".vntdev");
            return (script ? "script write '" + port + "' 3 " : "write '" + port + "' ") + file;
        };
        std::vector<double> kept, bare, held;
        for (int r = 0; r < rounds; ++r) {
            // Each run changes everything the one before it left.
            kept.push_back(Timed(dir.path(), "", backup + command(0)));
            kept.push_back(Timed(dir.path(), "", backup + command(1)));
            bare.push_back(Timed(dir.path(), "", "--no-backup " + command(0)));
            bare.push_back(Timed(dir.path(), "", "--no-backup " + command(1)));
            held.push_back(Timed(dir.path(), "", backup + command(1)));
        }
        const double k = Median(kept), b = Median(bare), h = Median(held);
        std::printf("%-14s  %14.0f  %16.0f  %6.2f  %22.0f  %6.2f\n", script ? "script write" : "write", k, b, k / b, h,
                    h / b);
    }
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::TempDir dir;
    const std::string prefix = dir / "vantor";

    for (int set = 0; set < 2; ++set) {
        DeviceConfig config;
        config.deviceIp = Ipv4Value("192.168.10." + std::to_string(20 + set));
        config.netmask = Ipv4Value(set == 0 ? "255.255.255.0" : "255.255.0.0");
        config.ampIp = Ipv4Value("192.168.10." + std::to_string(30 + set));
        config.ampPort = 1234 + set;
        config.loadingMode = 16 + set;
        SaveConfigFile(dir / ("cfg" + std::to_string(set) + ".vntdev"), "", config);
        for (int n = 1; n <= kScripts; ++n) {
            std::vector<std::string> rows;
            for (int i = 1; i <= kSteps; ++i)
                rows.push_back("192.168.10." + std::to_string(30 + n) + "#presetload#" + std::to_string(i * n + set));
            SaveScriptFile(dir / ("s" + std::to_string(n) + "-" + std::to_string(set) + ".vntscr"), rows);
        }
    }

    if (!BackupRows(dir, rounds))
        return 1;
    std::printf("provisioning = configuration + %d scripts x %d steps, each verified; %d baud; median of %d\n",
                kScripts, kSteps, kBaud, rounds);
    std::printf("%4s  %12s  %16s  %14s  %15s  %14s\n", "N", "--all (ms)", "no backup (ms)", "backup share",
                "one by one (ms)", "--all / single");
    double single = 0;
    for (const int count : {1, 4, 16}) {
        std::vector<std::unique_ptr<sim::SimServer>> sims;
        for (int i = 0; i < count; ++i) {
            sim::SimOptions options;
            options.linkPath = prefix + std::to_string(i);
            options.baud = kBaud;
            sims.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            if (!sims.back()->start(&error)) {
                std::fprintf(stderr, "simulator: %s\n", error.c_str());
                return 1;
            }
        }
        std::vector<double> parallel, bare, serial;
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            if (!Provision(dir.path(), prefix, "")) {
                std::fprintf(stderr, "--all failed with N = %d\n", count);
                return 1;
            }
            parallel.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            if (!Provision(dir.path(), prefix, "", false)) {
                std::fprintf(stderr, "--all --no-backup failed with N = %d\n", count);
                return 1;
            }
            bare.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            for (int i = 0; i < count; ++i)
                if (!Provision(dir.path(), prefix, prefix + std::to_string(i))) {
                    std::fprintf(stderr, "device %d failed\n", i);
                    return 1;
                }
            serial.push_back(Ms(Clock::now() - start));
        }
        const double all = Median(parallel);
        if (count == 1)
            single = Median(serial);
        const double noBackup = Median(bare);
        std::printf("%4d  %12.0f  %16.0f  %13.0f%%  %15.0f  %14.2f\n", count, all, noBackup,
                    100.0 * (all - noBackup) / all, Median(serial), all / single);
    }
    if (!bench::HallRows(
            dir, rounds, kBaud, [&](const std::string& args) { return Run(dir.path(), prefix, args); }, Median)) {
        std::fprintf(stderr, "plan or apply of the hall failed\n");
        return 1;
    }
    // The same devices behind ser2net on the loopback (raw TCP and RFC 2217 by turns)
    // against them as local pseudo-terminals, both through --ports.
    if (test::Ser2netPath().empty()) {
        std::printf("ser2net is not installed: no network rows\n");
    } else {
        std::printf("\n%4s  %14s  %16s  %10s\n", "N", "local (ms)", "ser2net (ms)", "ratio");
        for (const int count : {1, 4, 16}) {
            std::vector<std::unique_ptr<sim::SimServer>> sims;
            std::vector<test::Ser2net::Share> shares;
            std::string local, network;
            for (int i = 0; i < count; ++i) {
                sim::SimOptions options;
                options.linkPath = dir / ("net" + std::to_string(i));
                options.baud = kBaud;
                sims.push_back(std::make_unique<sim::SimServer>(options));
                if (!sims.back()->start())
                    return 1;
                local += options.linkPath + "\n";
                shares.push_back({sims.back()->slavePath(), i % 2 == 1});
            }
            test::Ser2net server;
            if (!server.start(dir, shares)) {
                std::fprintf(stderr, "ser2net did not start\n");
                return 1;
            }
            for (const auto& share : shares)
                network += std::string(share.rfc2217 ? "rfc2217" : "tcp") +
                           "://127.0.0.1:" + std::to_string(share.port) + "\n";
            test::WriteFile(dir / "local.txt", local);
            test::WriteFile(dir / "network.txt", network);
            std::vector<double> near, far;
            for (int r = 0; r < rounds; ++r) {
                for (const auto& [file, times] : {std::pair{"local.txt", &near}, std::pair{"network.txt", &far}}) {
                    const auto start = Clock::now();
                    const std::string ports = std::string("--ports ") + file + " --baud 115200 --no-backup ";
                    bool ok = Run(dir.path(), prefix, ports + "write cfg0.vntdev") == 0;
                    for (int n = 1; n <= kScripts && ok; ++n)
                        ok = Run(dir.path(), prefix,
                                 ports + "script write " + std::to_string(n) + " s" + std::to_string(n) +
                                     "-0.vntscr") == 0;
                    if (!ok) {
                        std::fprintf(stderr, "provisioning through %s failed with N = %d\n", file, count);
                        return 1;
                    }
                    times->push_back(Ms(Clock::now() - start));
                }
            }
            std::printf("%4d  %14.0f  %16.0f  %10.2f\n", count, Median(near), Median(far), Median(far) / Median(near));
        }
    }
    std::printf("single device: %.0f ms; the window's fixed pauses alone: %.0f ms (%.0f configuration + %d x %.0f "
                "scripts) -> %.1f times faster\n",
                single, kWindowProvisionMs, kWindowConfigWriteMs, kScripts, kWindowScriptWriteMs,
                kWindowProvisionMs / single);
    return 0;
}
