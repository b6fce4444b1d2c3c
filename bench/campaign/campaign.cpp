// campaign: write jobs against the simulator, each with a fault drawn from its seed,
// and the three promises of a write checked after each (see Campaign.h).
//
//   campaign --seed S                  one job, told in full (a failure's replay)
//   campaign --from S --jobs N         the jobs of seeds S to S+N-1
//   campaign --kept                    the seeds that once broke a promise
//   options: --paths cli|window|all    the paths drawn from (default all)
//            --table                   the counts as a Markdown table
// Exits 1 when any job broke a promise; each such job prints its seed.

#include "Campaign.h"
#include "TempDir.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vantor::campaign;

namespace {

// Seeds that once broke a promise, each mended since; they run with every test run.
const std::vector<uint64_t> kKeptSeeds{};

// The offscreen platform says of every window shown that it cannot raise it.
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!text.startsWith(QStringLiteral("This plugin does not support")))
        std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
}

int Usage() {
    std::fputs("usage: campaign [--seed S | --from S --jobs N | --kept] [--paths cli|window|all] [--table]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> seeds;
    uint64_t from = 1;
    long jobs = -1;
    bool one = false;
    bool table = false;
    std::vector<Path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--seed" && value) {
            seeds.push_back(std::strtoull(value, nullptr, 10));
            one = true;
            ++i;
        } else if (arg == "--from" && value) {
            from = std::strtoull(value, nullptr, 10);
            ++i;
        } else if (arg == "--jobs" && value) {
            jobs = std::strtol(value, nullptr, 10);
            ++i;
        } else if (arg == "--kept") {
            seeds.insert(seeds.end(), kKeptSeeds.begin(), kKeptSeeds.end());
        } else if (arg == "--paths" && value) {
            const std::string which = value;
            for (Path path : DrawnPaths())
                if (which == "all" || (which == "window") == IsWindowPath(path))
                    paths.push_back(path);
            ++i;
        } else if (arg == "--table") {
            table = true;
        } else {
            return Usage();
        }
    }
    for (long j = 0; j < jobs; ++j)
        seeds.push_back(from + static_cast<uint64_t>(j));

    // The window's jobs run offscreen, as the window tests do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietOffscreen);
    QApplication app(argc, argv);

    std::map<std::string, std::map<std::string, long>> counts; // path -> outcome -> jobs
    std::vector<uint64_t> failed;
    std::size_t ran = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const uint64_t seed : seeds) {
        // The job is drawn from its seed alone, so that --seed replays it whatever
        // --paths said; the paths not asked for are passed by.
        const Job job = MakeJob(seed, {});
        if (!paths.empty() && std::find(paths.begin(), paths.end(), job.path) == paths.end())
            continue;
        ++ran;
        vantor::test::TempDir dir;
        const Verdict verdict =
            IsWindowPath(job.path) ? RunWindowJob(job, dir.path()) : RunCliJob(job, VANTOR_CLI_PATH, dir.path());
        ++counts[PathName(job.path)][verdict.outcome];
        if (one || !verdict.broken.empty()) {
            std::printf("%s seed %llu: %s, fault: %s -> %s\n", verdict.broken.empty() ? "kept" : "BROKEN",
                        static_cast<unsigned long long>(seed), PathName(job.path), FaultText(job.fault).c_str(),
                        verdict.outcome.c_str());
            for (const std::string& broken : verdict.broken)
                std::printf("    %s\n", broken.c_str());
            if (!verdict.broken.empty()) {
                std::printf("    replay: campaign --seed %llu\n", static_cast<unsigned long long>(seed));
                failed.push_back(seed);
            }
            std::fflush(stdout);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (table) {
        std::printf("\n| write path | jobs | outcomes |\n|---|---|---|\n");
        for (const auto& [path, outcomes] : counts) {
            long total = 0;
            std::string list;
            for (const auto& [outcome, n] : outcomes) {
                total += n;
                list += (list.empty() ? "" : ", ") + outcome + " " + std::to_string(n);
            }
            std::printf("| %s | %ld | %s |\n", path.c_str(), total, list.c_str());
        }
    } else {
        for (const auto& [path, outcomes] : counts) {
            std::printf("%s:", path.c_str());
            for (const auto& [outcome, n] : outcomes)
                std::printf(" %s %ld;", outcome.c_str(), n);
            std::printf("\n");
        }
    }
    std::printf("%zu jobs in %.1f s, %zu broke a promise", ran, seconds, failed.size());
    for (const uint64_t seed : failed)
        std::printf(" %llu", static_cast<unsigned long long>(seed));
    std::printf("\n");
    return failed.empty() ? 0 : 1;
}
