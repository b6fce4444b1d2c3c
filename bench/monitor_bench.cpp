// The communication monitor under load: CPU per 1,000 lines on a steady stream like a
// 115200-baud link (about 1,000 short lines a second) and flat out, memory per line,
// and whether a line costs the same at 100,000 lines as at 1,000. The same batches
// also go into a QPlainTextEdit inserting at the top, the obvious alternative, for
// comparison. Run offscreen: QT_QPA_PLATFORM=offscreen ./monitor_bench [seconds]

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "ui/MainWindow.h"
#include "ui/MonitorFeed.h"
#include "ui/MonitorView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantor;
using vantor::test::TestApp;

namespace {

double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double RssKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// A monitor line as the program writes them: time stamp, then a reply or a command.
std::string Line(long n) {
    static const char* const kReplies[] = {"TEMP: 41.5C",         "[SEND]: /ss/check",
                                           "MY IP: 192.168.0.10", "NETMASK: 255.255.255.0",
                                           "AMPPORT: 1 502",      "LOADTOPRESET 3 7"};
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02ld:%02ld:%02ld: ", (n / 3600) % 24, (n / 60) % 60, n % 60);
    return stamp + std::string(kReplies[n % 6]) + " #" + std::to_string(n);
}

constexpr int kRepeats = 3;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct ThreadsCpu {
    double gui = 0;    // the GUI thread: flushing and painting
    double feeder = 0; // the thread that adds the lines
};

// Lines come in bursts, as a pass of the main loop reads what the port has: a burst of
// kBurst lines every kBurst ms makes 1,000 lines a second.
constexpr int kBurst = 10;

// Runs the event loop while `feed` is called at 1,000 lines/s, from a worker thread (as
// sent commands are) or from the GUI thread on a timer (as received lines are), then
// `finish` on the GUI thread. Each thread's own CPU clock is read, so that other
// threads of the process (Qt's pools) do not blur the numbers.
ThreadsCpu SteadyCpuMs(bool fromWorker, int seconds, const std::function<void(const std::string&)>& feed,
                       const std::function<void()>& finish) {
    const int rate = 1000;
    QEventLoop loop;
    ThreadsCpu spent;
    const long total = static_cast<long>(seconds) * rate;
    const double gui0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    std::thread feeder;
    QTimer tick;
    long n = 0;
    if (fromWorker) {
        feeder = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            std::vector<std::string> burst;
            for (long k = 0; k < total; k += kBurst) {
                burst.clear();
                for (long i = k; i < k + kBurst; ++i)
                    burst.push_back(Line(i));
                // Only the calls themselves: the feeder's sleeping varies far more than they cost.
                const double before = CpuMs(CLOCK_THREAD_CPUTIME_ID);
                for (const std::string& line : burst)
                    feed(line);
                spent.feeder += CpuMs(CLOCK_THREAD_CPUTIME_ID) - before;
                next += std::chrono::milliseconds(kBurst);
                std::this_thread::sleep_until(next);
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } else {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kBurst * 1000 / rate);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            for (int i = 0; i < kBurst; ++i)
                feed(Line(n++));
            if (n >= total)
                loop.quit();
        });
        tick.start();
    }
    loop.exec();
    if (feeder.joinable())
        feeder.join();
    finish();
    QCoreApplication::processEvents();
    spent.gui = CpuMs(CLOCK_THREAD_CPUTIME_ID) - gui0;
    return spent;
}

// Adds `count` lines in batches of `batch` and paints after each batch; CPU ms of the
// adding and painting only.
double BurstCpuMs(long first, long count, long batch, const std::function<void(std::vector<std::string>&)>& add) {
    double spent = 0;
    std::vector<std::string> lines;
    for (long n = first; n < first + count; n += batch) {
        lines.clear();
        for (long k = n; k < n + batch && k < first + count; ++k)
            lines.push_back(Line(k));
        const double cpu0 = CpuMs();
        add(lines);
        QCoreApplication::processEvents();
        spent += CpuMs() - cpu0;
    }
    return spent;
}

void InsertAtTop(QPlainTextEdit& edit, std::vector<std::string>& lines) {
    QString batch;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        batch += QString::fromStdString(*it);
        batch += QLatin1Char('\n');
    }
    QTextCursor cursor(edit.document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(batch);
    cursor.endEditBlock();
}

struct Growth {
    double msPer1000At[3]; // at 1k, 10k, 100k lines
    double kbPerLine;
    double fastMsPer1000;
};

// Fills a view from empty to 100,000 lines in batches of 100, painting after each,
// timing 1,000 lines after 1k, 10k and 100k lines.
Growth Measure(const std::function<void(std::vector<std::string>&)>& add) {
    Growth g{};
    const long marks[] = {1'000, 10'000, 100'000};
    long filled = 0;
    const double rss0 = RssKb();
    double spent = 0;
    for (int i = 0; i < 3; ++i) {
        spent += BurstCpuMs(filled, marks[i] - filled, 100, add);
        filled = marks[i];
        g.msPer1000At[i] = BurstCpuMs(filled, 1'000, 100, add);
        spent += g.msPer1000At[i];
        filled += 1'000;
    }
    g.fastMsPer1000 = spent / static_cast<double>(filled) * 1000.0;
    g.kbPerLine = (RssKb() - rss0) / static_cast<double>(filled);
    return g;
}

void Print(const char* name, const Growth& g) {
    std::printf("%-16s flat out, a paint per 100 lines: %.3f CPU-ms per 1000 lines\n", name, g.fastMsPer1000);
    std::printf("%-16s per 1000 lines at 1k / 10k / 100k lines: %.3f / %.3f / %.3f ms (100k:1k ratio %.2f)\n", name,
                g.msPer1000At[0], g.msPer1000At[1], g.msPer1000At[2], g.msPer1000At[2] / g.msPer1000At[0]);
    std::printf("%-16s memory growth: %.3f KB per line\n", name, g.kbPerLine);
}

} // namespace

int main(int argc, char** argv) {
    // [seconds of each steady run] [built: only the window's own settings]
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool onlyAsBuilt = argc > 2 && std::string(argv[2]) == "built";
    QApplication app(argc, argv);
    NullDialogs dialogs;
    TestApp core(dialogs, "/tmp");
    core.state.serviceLevel = ServiceLevel::Extended; // the monitor is shown from level 1 on

    std::printf("steady stream: 1000 lines/s in bursts of %d for %d s, monitor shown; CPU of the GUI thread\n"
                "and of the calls that add the lines, less the same run adding nothing (median of %d)\n",
                kBurst, seconds, kRepeats);
    // The longest gap between two batches decides the cost; the window's own comes last.
    for (bool fromWorker : {false, true}) {
        for (int gap : {16, 250, MonitorFeed::kMaxBatchGapMs}) {
            if (onlyAsBuilt && gap != MonitorFeed::kMaxBatchGapMs)
                continue;
            std::vector<double> totals, guis, addings;
            for (int repeat = 0; repeat < kRepeats; ++repeat) {
                const ThreadsCpu idle = SteadyCpuMs(
                    fromWorker, seconds, [](const std::string&) {}, [] {});
                MainWindow window(core.ctx);
                window.monitorFeed().setMaxBatchGap(gap);
                window.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
                window.show();
                QCoreApplication::processEvents();
                const ThreadsCpu busy = SteadyCpuMs(
                    fromWorker, seconds, [&](const std::string& line) { window.addMonitorLine(line); },
                    [&] { window.flushMonitor(); });
                if (window.monitor().lineCount() != static_cast<std::size_t>(seconds * 1000))
                    std::printf("LOST LINES: %zu of %d\n", window.monitor().lineCount(), seconds * 1000);
                const double per1000 = 1.0 / seconds;
                guis.push_back((busy.gui - idle.gui) * per1000);
                addings.push_back((busy.feeder - idle.feeder) * per1000);
                totals.push_back(guis.back() + addings.back());
            }
            const double total = Median(totals);
            const auto [low, high] = std::minmax_element(totals.begin(), totals.end());
            std::printf(
                "MonitorView      steady from %-14s batches up to %4d ms apart%-11s %6.3f CPU-ms per 1000 lines "
                "(GUI thread %.3f, worker's calls %.3f; runs %.3f..%.3f) = %.2f x the 1 ms target\n",
                fromWorker ? "a worker," : "the GUI thread,", gap,
                gap == MonitorFeed::kMaxBatchGapMs ? " (as built):" : ":", total, Median(guis), Median(addings), *low,
                *high, total);
        }
    }

    {
        MainWindow window(core.ctx);
        window.findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
        window.show();
        QCoreApplication::processEvents();
        LineBatch packed;
        Print("MonitorView", Measure([&](std::vector<std::string>& batch) {
                  packed.clear();
                  for (const std::string& line : batch)
                      packed.add(line);
                  window.monitor().appendLines(packed);
              }));
    }
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setUndoRedoEnabled(false);
        edit.resize(890, 140);
        edit.show();
        QCoreApplication::processEvents();
        Print("QPlainTextEdit", Measure([&](std::vector<std::string>& batch) { InsertAtTop(edit, batch); }));
    }
    std::printf("targets: <= 1 CPU-ms per 1000 lines steady, < 0.1 KB per line, flat (ratio near 1)\n");
    return 0;
}
