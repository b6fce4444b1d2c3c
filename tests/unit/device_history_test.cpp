// The device history both programs share: the lines it keeps, where it lives, the
// backups it lists, and appends from several programs at once.

#include "TempDir.h"
#include "app/Backups.h"
#include "app/DeviceHistory.h"
#include "app/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantor;
using vantor::test::TempDir;

namespace {

// Fills every field with a value that is hard to carry through one JSON line. There are quotes
// inside the port, a field with no before value, and an empty step between two others. The
// steps-after list is empty but present. The message holds a newline, a backslash, a tab, a
// control byte and a two-byte UTF-8 character.
HistoryEntry SampleEntry() {
    HistoryEntry e;
    e.time = "2026-12-13T15:28:01.123+0100";
    e.serial = "00012345";
    e.program = std::string(kProgramCli);
    e.command = "script write";
    e.port = "/dev/serial/by-id/usb-Brekka \"Vantor\"-if00";
    e.user = "tech";
    e.what = "script";
    e.fields = {{"DeviceIP", "192.168.1.50", "10.0.0.7"}, {"AMPPORT", std::nullopt, "502"}};
    e.scriptSlots = {3};
    e.stepsBefore = std::vector<std::string>{"MUTE#1#2", "", "PRESET#1#4"};
    e.stepsAfter = std::vector<std::string>{};
    e.result = std::string(kResultRestored);
    e.backup = "/data/devices/00012345/x.vntscr";
    e.message = "line one\nline \\two\t\x01 \xc3\xa4 end";
    return e;
}

// Compares field by field so that a failure names the field. The size check is an ASSERT because
// the loop below indexes both lists with the same i.
void ExpectSame(const HistoryEntry& a, const HistoryEntry& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.what, b.what);
    ASSERT_EQ(a.fields.size(), b.fields.size());
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        EXPECT_EQ(a.fields[i].name, b.fields[i].name);
        EXPECT_EQ(a.fields[i].before, b.fields[i].before);
        EXPECT_EQ(a.fields[i].after, b.fields[i].after);
    }
    EXPECT_EQ(a.scriptSlots, b.scriptSlots);
    EXPECT_EQ(a.stepsBefore, b.stepsBefore);
    EXPECT_EQ(a.stepsAfter, b.stepsAfter);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.backup, b.backup);
    EXPECT_EQ(a.message, b.message);
}

TEST(DeviceHistoryTest, AnEntryIsOneLineAndReadsBackAsItWas) {
    const HistoryEntry entry = SampleEntry();
    const std::string line = HistoryLine(entry);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The newline at the end must be the only one, so every line break inside a value must have
    // been escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "a line break in a value would split the entry";
    const std::optional<HistoryEntry> back = ParseHistoryLine(line);
    ASSERT_TRUE(back.has_value());
    ExpectSame(*back, entry);

    // A line cut short (a crash while it was written) or some other text is no entry.
    for (const std::string& broken : {line.substr(0, line.size() / 2), std::string("{}"), std::string("[1,2]"),
                                      std::string("not json"), line.substr(0, line.size() - 2) + ",}"})
        EXPECT_FALSE(ParseHistoryLine(broken).has_value()) << broken;
}

// An append, a torn fragment and another append share one device file. Reading returns the two
// entries newest first, counts the fragment as unreadable, and lists only this serial's folder.
TEST(DeviceHistoryTest, TheHistoryIsReadNewestFirstAndABrokenLineIsCountedNotTaken) {
    TempDir dir;
    const std::string root = dir / "devices";
    HistoryEntry first = SampleEntry();
    first.message = "first";
    HistoryEntry second = SampleEntry();
    second.message = "second";
    // An empty return from AppendHistory is taken as success here and in the tests below.
    ASSERT_EQ(AppendHistory(root, first), "");
    // What a crash in the middle of an append by an older program could leave.
    {
        // The history is the file history.jsonl in a folder named after the serial under the root,
        // and the first append created it.
        std::ofstream torn(root + "/00012345/history.jsonl", std::ios::app);
        torn << "{\"time\":\"2026-12-13T15:29";
        // The newline closes the fragment, so the next append starts a line of its own and only
        // this line is lost.
        torn << "\n";
    }
    ASSERT_EQ(AppendHistory(root, second), "");
    const DeviceHistory history = ReadDeviceHistory(root, "00012345");
    ASSERT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(history.entries[0].message, "second");
    EXPECT_EQ(history.entries[1].message, "first");
    EXPECT_EQ(history.unreadable, 1);
    EXPECT_EQ(HistorySerials(root), std::vector<std::string>{"00012345"});
    // An unknown serial gives an empty history rather than a failure.
    EXPECT_TRUE(ReadDeviceHistory(root, "99999").entries.empty());
}

TEST(DeviceHistoryTest, LinesThatAreNoEntryAreNamedAndTheGoodOnesKept) {
    TempDir dir;
    const std::string root = dir.path();
    HistoryEntry good = SampleEntry();
    good.message = "good";
    ASSERT_EQ(AppendHistory(root, good), "");
    // head is a valid entry up to its message value. In the first five bad lines, therefore, only
    // the message text breaks UTF-8 or the escape rules.
    const std::string head = "{\"time\":\"2026-12-13T15:29:00.000+0100\",\"result\":\"failed\",\"message\":";
    const std::vector<std::string> bad{
        head + "\"\\ud800x\"}",           // a lone surrogate escape
        head + "\"\\udc00\"}",            // a low surrogate first
        head + "\"\xed\xa0\x80\"}",       // a surrogate as bytes
        head + "\"\xe0\x80\x80 \xff\"}",  // an overlong form, a byte that is never UTF-8
        head + "\"\xf4\x90\x80\x80\"}",   // past U+10FFFF
        "{\"time\":\"2026-12-13T15:29\"", // cut short
        "[1,2]",                          // JSON, but no entry
    };
    {
        // Binary mode writes the invalid bytes exactly as given.
        std::ofstream file(root + "/00012345/history.jsonl", std::ios::app | std::ios::binary);
        for (const std::string& line : bad)
            file << line << "\n";
        // This blank line is neither read as an entry nor counted as unreadable.
        file << "\n"; // an empty line is no line at all
    }
    good.message = "also good";
    ASSERT_EQ(AppendHistory(root, good), "");

    const DeviceHistory history = ReadDeviceHistory(root, "00012345");
    ASSERT_EQ(history.entries.size(), 2u);
    EXPECT_EQ(history.entries[0].message, "also good");
    EXPECT_EQ(history.entries[1].message, "good");
    std::vector<std::string> named;
    for (std::size_t i = 0; i < bad.size(); ++i)
        named.push_back(root + "/00012345/history.jsonl:" + std::to_string(i + 2));
    EXPECT_EQ(history.unreadableAt, named);
    EXPECT_EQ(history.unreadable, static_cast<int>(bad.size()));
}

TEST(DeviceHistoryTest, TextsThatAreNotUtf8AreWrittenReplacedInOneEscapeStyle) {
    HistoryEntry entry = SampleEntry();
    entry.message = "a\xff b\xed\xa0\x80 c\n\x7f\x01";
    entry.port = "COM\xe9";
    const std::string line = HistoryLine(entry);
    EXPECT_NE(line.find("\"message\":\"a\xef\xbf\xbd b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd c\\n\x7f\\u0001\""),
              std::string::npos)
        << line;
    const std::optional<HistoryEntry> back = ParseHistoryLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->port, "COM\xef\xbf\xbd");
}

// DefaultDevicesRoot uses VANTOR_DATA plus devices when that variable is an absolute path.
// Otherwise it uses a folder below XDG_DATA_HOME, and failing that one below HOME's .local/share.
// A relative VANTOR_DATA, an empty XDG_DATA_HOME and a relative HOME are passed over. With nothing
// usable the root is empty.
TEST(DeviceHistoryTest, TheStoreIsFoundFromTheEnvironment) {
    struct Case {
        const char* vantorData;
        const char* xdg;
        const char* home;
        std::string root;
    };
    const Case cases[] = {
        {"/v", "/x", "/h", "/v/devices"},
        {"relative", "/x", "/h", "/x/vantor/devices"},
        {nullptr, "/x", "/h", "/x/vantor/devices"},
        {nullptr, nullptr, "/h", "/h/.local/share/vantor/devices"},
        {nullptr, "", "relative", ""},
    };
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* saved[] = {std::getenv("VANTOR_DATA"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")};
    // Pointers from getenv may be overwritten by the setenv calls below, so the old values are
    // copied into strings first. The null pointers in saved record which variables were unset, so
    // those are unset again afterwards.
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    for (const Case& c : cases) {
        set("VANTOR_DATA", c.vantorData);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        // This is EXPECT rather than ASSERT, so a failing row still reaches the restore below and
        // leaves the environment as it was found.
        EXPECT_EQ(DefaultDevicesRoot(), c.root);
    }
    set("VANTOR_DATA", saved[0] ? keep[0].c_str() : nullptr);
    set("XDG_DATA_HOME", saved[1] ? keep[1].c_str() : nullptr);
    set("HOME", saved[2] ? keep[2].c_str() : nullptr);
}

// KeepDeviceBackup writes each backup into the device's folder under the root. LooseBackups lists
// this serial's backups that no history entry names. It looks in the store, in the window's old
// backups folder inside the work folder, and in an old per-serial backups folder beside the store.
TEST(DeviceHistoryTest, BackupsOfBothProgramsShareOneFolderAndTheOldOnesAreListed) {
    TempDir dir;
    const std::string root = dir / "data/vantor/devices";
    // The serial number cannot lead out of the store.
    EXPECT_EQ(DeviceFolderName("../../etc"), "_._.._etc");
    EXPECT_EQ(DeviceFolderName(""), "unknown");

    const KeptFile a = KeepDeviceBackup(root, "7", "/dev/ttyUSB0", "before-write", ".vntdev", "a");
    // Two calls with identical arguments right after each other must still give two files.
    const KeptFile b = KeepDeviceBackup(root, "7", "/dev/ttyUSB0", "before-write", ".vntdev", "b");
    ASSERT_NE(a.path, "");
    ASSERT_NE(b.path, "");
    EXPECT_NE(a.path, b.path) << "a backup never replaces another";
    EXPECT_EQ(a.path.rfind(root + "/7/", 0), 0u);
    // The file name ends in the last part of the port path, then the reason, then the extension
    // given.
    EXPECT_NE(a.path.find("-ttyUSB0-before-write.vntdev"), std::string::npos) << a.path;

    // The window's backups from before the store, another device's, and vantor-cli's old folder.
    std::filesystem::create_directories(dir / "work/backups");
    std::filesystem::create_directories(dir / "data/vantor/backups/7");
    ASSERT_TRUE(WriteFileAtomically(dir / "work/backups/7_20260101-101010.vntdev", "old"));
    ASSERT_TRUE(WriteFileAtomically(dir / "work/backups/7_slot2_20260101-101010.vntscr", "old"));
    ASSERT_TRUE(WriteFileAtomically(dir / "work/backups/77_20260101-101010.vntdev", "other"));
    ASSERT_TRUE(
        WriteFileAtomically(dir / "data/vantor/backups/7/20250101-101010.000-ttyUSB0-before-write.vntdev", "cli"));
    HistoryEntry entry = SampleEntry();
    entry.serial = "7";
    entry.backup = a.path;
    // The entry names backup a. That is why a is left out of the loose list while b stays in it.
    ASSERT_EQ(AppendHistory(root, entry), "");
    const DeviceHistory history = ReadDeviceHistory(root, "7");
    std::vector<std::string> loose;
    // Files for serial 77 in the window's old folder must not be taken for serial 7.
    for (const BackupFile& file : LooseBackups(root, "7", dir / "work", history))
        loose.push_back(file.path);
    // The list is sorted because the test does not rely on the order LooseBackups returns.
    std::sort(loose.begin(), loose.end());
    EXPECT_EQ(loose,
              (std::vector<std::string>{dir / "data/vantor/backups/7/20250101-101010.000-ttyUSB0-before-write.vntdev",
                                        b.path, dir / "work/backups/7_20260101-101010.vntdev",
                                        dir / "work/backups/7_slot2_20260101-101010.vntscr"}))
        << "the backup the entry names is listed with the entry";
}

// Writers that append at once, as the window and vantor-cli (or vantor-cli on several
// ports) may: separate processes, and threads of one process. Lines larger than a pipe's
// atomic size and larger than a page are where an unlocked append would be torn.
TEST(DeviceHistoryTest, WritersAppendingAtOnceKeepEveryLineWhole) {
    struct Case {
        int processes;
        int threads; // per process
        int lines;   // per thread
        std::size_t padding;
    };
    const Case cases[] = {
        {4, 1, 200, 10},   // many short lines, processes only
        {3, 1, 40, 6000},  // lines over PIPE_BUF (4096)
        {2, 4, 25, 70000}, // lines over a page's worth, threads in each process
        {1, 8, 50, 100},   // threads of one process only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processes << " processes x " << c.threads << " threads x " << c.lines
                                        << " lines of " << c.padding);
        TempDir dir;
        const std::string root = dir / "devices";
        // Each message starts with process/thread/index and ends in padding of one letter that
        // changes from line to line. A torn or spliced line therefore shows up as a wrong length
        // or as mixed letters.
        const auto writer = [&](int process, int thread) {
            for (int n = 0; n < c.lines; ++n) {
                HistoryEntry e = SampleEntry();
                e.message = std::to_string(process) + "/" + std::to_string(thread) + "/" + std::to_string(n) + "/" +
                            std::string(c.padding, static_cast<char>('a' + (process * 7 + thread + n) % 26));
                if (!AppendHistory(root, e).empty())
                    return false;
            }
            return true;
        };
        std::vector<pid_t> children;
        for (int p = 0; p < c.processes; ++p) {
            // Each child is its own process writing the same file, as separate programs would.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::vector<std::thread> threads;
                std::atomic<bool> ok{true};
                for (int t = 0; t < c.threads; ++t)
                    threads.emplace_back([&, t] { ok = writer(p, t) && ok; });
                // After the joins the child ends with _exit, which runs no atexit handlers and
                // flushes no stdio buffers copied from the parent.
                for (std::thread& t : threads)
                    t.join();
                ::_exit(ok ? 0 : 1);
            }
            children.push_back(pid);
        }
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A child that crashed or saw an append fail makes the test fail here.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const DeviceHistory history = ReadDeviceHistory(root, "00012345");
        // A torn line would be counted here as unreadable.
        EXPECT_EQ(history.unreadable, 0);
        ASSERT_EQ(history.entries.size(), static_cast<std::size_t>(c.processes * c.threads * c.lines));
        // Every line whole, and each writer's lines in the order it wrote them.
        std::map<std::string, int> next;
        // Entries come newest first, so walking them in reverse gives file order. In that order
        // each writer's indexes must run 0, 1, 2 and so on without a gap.
        for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
            const std::string& m = it->message;
            // This finds the third slash, which ends the header. For example, 1/2/17/qqq gives 6.
            const std::size_t third = m.find('/', m.find('/', m.find('/') + 1) + 1);
            ASSERT_NE(third, std::string::npos) << m.substr(0, 40);
            // who is process/thread, for example 1/2. stoi on the rest reads 17 and stops at the
            // slash.
            const std::string who = m.substr(0, m.find('/', m.find('/') + 1));
            const int n = std::stoi(m.substr(who.size() + 1));
            EXPECT_EQ(n, next[who]++) << who;
            const std::string pad = m.substr(third + 1);
            ASSERT_EQ(pad.size(), c.padding);
            // The whole padding must be the one letter it began with.
            EXPECT_EQ(pad.find_first_not_of(pad[0]), std::string::npos) << who << " line " << n << " mixed";
        }
    }
}

} // namespace
