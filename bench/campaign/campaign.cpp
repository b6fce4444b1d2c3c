// campaign: write jobs against the simulator, each with a fault drawn from its seed,
// and the three promises of a write checked after each (see Campaign.h).
//
//   campaign --seed S                  one job, told in full (a failure's replay)
//   campaign --from S --jobs N         the jobs of seeds S to S+N-1
//   campaign --kept                    the seeds that once broke a promise
//   options: --paths cli|apply|window|all[,...]
//                                      the paths run (default all)
//            --threads N               command-line jobs at once (default 2), beside
//                                      the window's jobs
//            --table                   the counts as a Markdown table
//            --describe                each job's path and fault, without running it
// Exits 1 when any job broke a promise; each such job prints its seed.

#include "Campaign.h"
#include "TempDir.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vantor::campaign;

namespace {

// Seeds that once broke a promise, each mended since; they run with every test run.
// Timing faults replay the same fault, content and path, on a machine of its own pace.
const std::vector<uint64_t> kKeptSeeds{
    5,     // "Write Script": the backup dropped the slot's empty positions
    212,   // script write: a put-back that failed did not say what the slot held
    286,   // "Write Script": the backup dropped the slot's empty positions
    1383,  // "PROGRAMMED Config": a write cut by a replug did not say what the device held
    1797,  // "PROGRAMMED Config" after a replug in the handshake (the loading mode shown is sent)
    25358, // SIGTERM 4 ms after the start, before vantor-cli took its signals over: no words
};

// The offscreen platform says of every window shown that it cannot raise it.
void QuietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!text.startsWith(QStringLiteral("This plugin does not support")))
        std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
}

// A long run names a broken promise when it happens, on standard error; the report
// on standard output follows at the end.
void NoteAtOnce(const Job& job, const Verdict& verdict) {
    if (!verdict.broken.empty())
        std::fprintf(stderr, "BROKEN seed %llu: %s\n", static_cast<unsigned long long>(job.seed), PathName(job.path));
}

int Usage() {
    std::fputs(
        "usage: campaign [--seed S | --from S --jobs N | --kept] [--paths cli|apply|window|all[,...]] [--threads N] "
        "[--table] [--describe]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> seeds;
    uint64_t from = 1;
    long jobs = -1;
    bool one = false;
    bool table = false;
    int threads = 2;
    bool describe = false;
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
            std::istringstream words(value);
            for (std::string word; std::getline(words, word, ',');) {
                const std::vector<Path> named = PathsNamed(word);
                if (named.empty())
                    return Usage();
                paths.insert(paths.end(), named.begin(), named.end());
            }
            ++i;
        } else if (arg == "--threads" && value) {
            threads = std::max(1, std::atoi(value));
            ++i;
        } else if (arg == "--describe") {
            describe = true;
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

    // The command-line jobs run on `threads` threads of their own (each drives a
    // process and a simulator); the window's jobs on this one, which the window needs.
    std::vector<Job> jobList;
    for (const uint64_t seed : seeds) {
        // The job is drawn from its seed alone, so that --seed replays it whatever
        // --paths said; the paths not asked for are passed by.
        Job job = MakeJob(seed);
        if (paths.empty() || std::find(paths.begin(), paths.end(), job.path) != paths.end())
            jobList.push_back(std::move(job));
    }
    if (describe) {
        for (const Job& job : jobList)
            std::printf("seed %llu: %s, fault: %s\n", static_cast<unsigned long long>(job.seed), PathName(job.path),
                        FaultText(job.fault).c_str());
        return 0;
    }
    std::vector<Verdict> verdicts(jobList.size());
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < jobList.size(); i = next++) {
                if (!IsWindowPath(jobList[i].path)) {
                    vantor::test::TempDir dir;
                    verdicts[i] = RunCliJob(jobList[i], VANTOR_CLI_PATH, dir.path());
                    NoteAtOnce(jobList[i], verdicts[i]);
                }
            }
        });
    }
    for (std::size_t i = 0; i < jobList.size(); ++i) {
        if (IsWindowPath(jobList[i].path)) {
            vantor::test::TempDir dir;
            verdicts[i] = RunWindowJob(jobList[i], dir.path());
            NoteAtOnce(jobList[i], verdicts[i]);
        }
    }
    for (std::thread& worker : workers)
        worker.join();

    std::map<std::string, std::map<std::string, long>> counts; // path -> outcome -> jobs
    std::vector<uint64_t> failed;
    for (std::size_t i = 0; i < jobList.size(); ++i) {
        const Job& job = jobList[i];
        const Verdict& verdict = verdicts[i];
        ++counts[PathName(job.path)][verdict.outcome];
        if (one || !verdict.broken.empty()) {
            std::printf("%s seed %llu: %s, fault: %s -> %s\n", verdict.broken.empty() ? "kept" : "BROKEN",
                        static_cast<unsigned long long>(job.seed), PathName(job.path), FaultText(job.fault).c_str(),
                        verdict.outcome.c_str());
            for (const std::string& broken : verdict.broken)
                std::printf("    %s\n", broken.c_str());
            if (!verdict.broken.empty()) {
                std::printf("    replay: campaign --seed %llu\n", static_cast<unsigned long long>(job.seed));
                failed.push_back(job.seed);
            }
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
    std::printf("%zu jobs in %.1f s, %zu broke a promise", jobList.size(), seconds, failed.size());
    for (const uint64_t seed : failed)
        std::printf(" %llu", static_cast<unsigned long long>(seed));
    std::printf("\n");
    return failed.empty() ? 0 : 1;
}
