// Saves cut short: a process killed with SIGKILL in the middle of saving, and a disk
// that fills up. The file on disk is always the old one whole or the new one whole.

#include "TempDir.h"

#include "app/SettingsFile.h"
#include "config/ConfigFile.h"
#include "script/ScriptFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// One kind of file: how to save each of two versions, and the bytes each leaves.
struct SaveKind {
    const char* name;
    const char* fileName;
    std::function<bool(const std::string& path, int version)> save;
    std::function<std::string(int version)> bytes;
};

SettingsFile SettingsVersion(int version) {
    SettingsFile file;
    file.writeInt("firststart", 0);
    file.writeString("serialport", version == 0 ? "/dev/ttyUSB0" : "/dev/serial/by-id/" + std::string(40000, 'p'));
    file.writeInt("serialbaud", version == 0 ? 9600 : 115200);
    file.writeFloat("serialstopbits", version == 0 ? 1.0 : 2.0);
    return file;
}

DeviceConfig ConfigVersion(int version) {
    DeviceConfig config;
    config.deviceIp = version == 0 ? 0x3201A8C0u : 0x0700000Au;
    config.netmask = version == 0 ? 0x00FFFFFFu : 0x0000FFFFu;
    config.ampIp = version == 0 ? 0x3C01A8C0u : 0x6300000Au;
    config.ampPort = version == 0 ? 1234 : 50200;
    config.loadingMode = version == 0 ? 15 : 254;
    return config;
}

std::string SerialVersion(int version) { return version == 0 ? "00012345" : std::string(30000, '7'); }

std::vector<std::string> ScriptVersion(int version) {
    if (version == 0)
        return {"255.255.255.255#mute#all"};
    std::vector<std::string> rows;
    for (int i = 0; i < 900; ++i)
        rows.push_back("192.168.1." + std::to_string(i % 250) + "#presetload#" + std::to_string(i));
    return rows;
}

const std::vector<SaveKind>& Kinds() {
    static const std::vector<SaveKind> kinds = {
        {"settings file", "vantor.ini",
         [](const std::string& path, int v) { return static_cast<bool>(SettingsVersion(v).save(path)); },
         [](int v) { return SettingsVersion(v).serialize(); }},
        {".vntdev", "device.vntdev",
         [](const std::string& path, int v) { return SaveConfigFile(path, SerialVersion(v), ConfigVersion(v)); },
         [](int v) { return SerializeConfigFile(SerialVersion(v), ConfigVersion(v)); }},
        {".vntscr", "steps.vntscr",
         [](const std::string& path, int v) { return SaveScriptFile(path, ScriptVersion(v)); },
         [](int v) { return SerializeScript(ScriptVersion(v)); }},
    };
    return kinds;
}

// The file is `version 0` whole or `version 1` whole.
::testing::AssertionResult IsOneVersionWhole(const SaveKind& kind, const std::string& path) {
    const std::string got = ReadFile(path);
    if (got == kind.bytes(0) || got == kind.bytes(1))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << kind.name << ": " << got.size() << " bytes that are neither version";
}

// Runs `work` in a child process and returns its exit status; a child that died of a
// signal gives 128 + the signal.
int InChild(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child saves the two versions in turn without end and is killed after a random
// delay, over and over. The delays spread over about two saves, so the kill falls
// anywhere in one: while the new bytes are written, synced, renamed, or between saves.
TEST(SafeSave, KilledAnywhereInASaveLeavesOneVersionWhole) {
    constexpr int kKills = 150;
    std::mt19937 random(12345);
    for (const SaveKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string path = dir / kind.fileName;
        ASSERT_TRUE(kind.save(path, 0));

        // How long one save takes here, to aim the kills.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(kind.save(path, i % 2));
        const auto oneSave =
            std::chrono::duration_cast<std::chrono::microseconds>((std::chrono::steady_clock::now() - start) / 10);
        std::uniform_int_distribution<long> delay(0, std::max<long>(2 * oneSave.count(), 200));

        int seen[2] = {0, 0};
        for (int i = 0; i < kKills; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (int v = 1;; v ^= 1)
                    kind.save(path, v);
            }
            ::usleep(static_cast<useconds_t>(delay(random)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(IsOneVersionWhole(kind, path)) << "after kill " << i;
            ++seen[ReadFile(path) == kind.bytes(1) ? 1 : 0];
        }
        EXPECT_GT(seen[0] + seen[1], 0);
        // The file was read back after every kill; a save cut short leaves at most its
        // temporary file beside it, never a changed target.
        for (const std::string& name : dir.files())
            EXPECT_TRUE(name == kind.fileName || name.starts_with(std::string(kind.fileName) + ".tmp-")) << name;
        std::cout << "[          ] " << kind.name << ": " << kKills << " saves killed, old version " << seen[0]
                  << " times, new " << seen[1] << " times\n";
    }
}

// A write that cannot finish: the old file stays whole, the save says false, and no
// temporary file is left behind. The file-size limit stands for a full disk where no
// disk can be filled (a child process, so the limit ends with it).
TEST(SafeSave, FileSizeLimitGivesFalseAndKeepsTheOldFile) {
    for (const SaveKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string path = dir / kind.fileName;
        ASSERT_TRUE(kind.save(path, 0));
        const int status = InChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kind.bytes(0).size(); // the old one would fit, the new one not
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            return kind.save(path, 1) ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << "0: the save said false";
        EXPECT_EQ(ReadFile(path), kind.bytes(0));
        EXPECT_EQ(dir.files(), std::vector<std::string>{kind.fileName});
    }
}

// A real full disk: a small tmpfs, filled but for a few bytes. Needs the right to mount.
TEST(SafeSave, FullDiskGivesFalseAndKeepsTheOldFile) {
    TempDir dir;
    const std::string disk = dir / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const SaveKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = disk + "/" + kind.fileName;
        ASSERT_TRUE(kind.save(path, 0));
        // Fill the disk to the last block.
        const std::string filler = disk + "/filler";
        {
            std::FILE* f = std::fopen(filler.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const std::string block(4096, 'f');
            while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
            }
            std::fclose(f);
        }
        EXPECT_FALSE(kind.save(path, 1));
        EXPECT_EQ(ReadFile(path), kind.bytes(0));
        ::unlink(filler.c_str());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{kind.fileName}) << "no temporary file left";
        ::unlink(path.c_str());
    }
    ::umount(disk.c_str());
}

} // namespace
