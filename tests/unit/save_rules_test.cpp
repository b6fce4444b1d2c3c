// The rules every save of a user's file follows: links are followed, modes kept, and
// anything that is not a regular file the user may write is refused untouched.

#include "TempDir.h"

#include "app/FileIo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, because
// the stream then yields nothing.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the mode with chmod after writing, so the mode no longer depends on the process umask. The
// chmod result is not checked.
void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Masks with 07777 so only the permission, setuid, setgid and sticky bits are compared, not the
// file-type bits. If stat fails, the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// One table row. setUp builds the scene in a fresh temporary folder and returns the path handed to
// SaveFile. expected is the status that save must report. check inspects the folder afterwards.
struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> setUp; // returns the name to save to
    SaveStatus expected;
    std::function<void(const TempDir&)> check; // what must hold afterwards
};

} // namespace

// Each case gets its own TempDir, so no case sees another's files. Every save writes the same
// "NEW" bytes, so a check can tell whether a target was touched.
TEST(SaveRules, EachKindOfTargetIsWrittenOrRefusedUntouched) {
    const Case cases[] = {
        {"new file gets 0644", [](const TempDir& d) { return d / "new.vntdev"; }, SaveStatus::Ok,
         [](const TempDir& d) {
             EXPECT_EQ(Slurp(d / "new.vntdev"), "NEW");
             EXPECT_EQ(ModeOf(d / "new.vntdev"), 0644u);
         }},
        {"existing file keeps its mode",
         [](const TempDir& d) {
             // The file is made 0600, so a save that recreated it with a default 0644 would fail
             // the mode check.
             Put(d / "f", "OLD", 0600);
             return d / "f";
         },
         SaveStatus::Ok,
         [](const TempDir& d) {
             EXPECT_EQ(Slurp(d / "f"), "NEW");
             EXPECT_EQ(ModeOf(d / "f"), 0600u);
         }},
        {"symlink writes its target and stays a link",
         [](const TempDir& d) {
             fs::create_directory(d / "real");
             Put(d / "real/t.vntdev", "OLD", 0640);
             // The link is relative, so it resolves against the link's own folder, not the working
             // directory.
             fs::create_symlink("real/t.vntdev", d / "link.vntdev");
             return d / "link.vntdev";
         },
         SaveStatus::Ok,
         [](const TempDir& d) {
             // The link itself must survive. A save that replaced it with a regular file could
             // still pass the content check but fails here.
             EXPECT_TRUE(fs::is_symlink(d / "link.vntdev"));
             EXPECT_EQ(Slurp(d / "real/t.vntdev"), "NEW");
             EXPECT_EQ(ModeOf(d / "real/t.vntdev"), 0640u);
         }},
        {"chain of links and a dangling one create the final target",
         [](const TempDir& d) {
             // a is an absolute link to b, b is a relative link to c, and c does not exist. The
             // save must walk both links and then create c.
             fs::create_symlink(d / "b", d / "a");
             fs::create_symlink("c", d / "b");
             return d / "a";
         },
         SaveStatus::Ok,
         [](const TempDir& d) {
             EXPECT_TRUE(fs::is_symlink(d / "a"));
             EXPECT_TRUE(fs::is_symlink(d / "b"));
             EXPECT_EQ(Slurp(d / "c"), "NEW");
         }},
        {"link loop fails",
         [](const TempDir& d) {
             // x and y point at each other, so resolving never reaches a file. The save must give
             // up with Failed and leave x as a link.
             fs::create_symlink("y", d / "x");
             fs::create_symlink("x", d / "y");
             return d / "x";
         },
         SaveStatus::Failed, [](const TempDir& d) { EXPECT_TRUE(fs::is_symlink(d / "x")); }},
        {"read-only file is refused",
         [](const TempDir& d) {
             // Mode 0444 has no write bit. Renaming a new file over it would work in a writable
             // folder, so content and mode are both checked afterwards.
             Put(d / "ro", "OLD", 0444);
             return d / "ro";
         },
         SaveStatus::PermissionDenied,
         [](const TempDir& d) {
             EXPECT_EQ(Slurp(d / "ro"), "OLD");
             EXPECT_EQ(ModeOf(d / "ro"), 0444u);
         }},
        {"link to a read-only file is refused",
         [](const TempDir& d) {
             Put(d / "ro", "OLD", 0444);
             // Refusal depends on the target's mode, so the permission check must follow the link.
             fs::create_symlink("ro", d / "l");
             return d / "l";
         },
         SaveStatus::PermissionDenied, [](const TempDir& d) { EXPECT_EQ(Slurp(d / "ro"), "OLD"); }},
        {"folder is refused",
         [](const TempDir& d) {
             fs::create_directory(d / "dir");
             return d / "dir";
         },
         SaveStatus::NotRegular, [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d / "dir")); }},
        {"FIFO is refused without blocking",
         [](const TempDir& d) {
             ::mkfifo((d / "fifo").c_str(), 0644);
             // Opening a FIFO for writing blocks until a reader appears, so the save must
             // recognise it before opening. Otherwise the loop would hang.
             return d / "fifo";
         },
         SaveStatus::NotRegular, [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo")); }},
        {"device node is refused", [](const TempDir&) { return std::string("/dev/null"); }, SaveStatus::NotRegular,
         [](const TempDir&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        {"link to a device node is refused",
         [](const TempDir& d) {
             // The link is absolute, so the type check must apply to the resolved /dev/null, not
             // to the link.
             fs::create_symlink("/dev/null", d / "null");
             return d / "null";
         },
         SaveStatus::NotRegular, [](const TempDir&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        {"missing folder fails", [](const TempDir& d) { return d / "no/such/folder/f"; }, SaveStatus::Failed,
         [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "no")); }},
    };
    for (const Case& c : cases) {
        // Labels any failure below with the case name.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.setUp(dir);
        const SaveResult result = SaveFile(path, "NEW");
        // On a mismatch, SaveErrorText prints the reason the save gave.
        EXPECT_EQ(result.status, c.expected) << SaveErrorText(result);
        c.check(dir);
        // Any entry containing ".tmp-" is a leftover temporary file. This is checked after
        // successes and refusals alike.
        for (const std::string& name : dir.files())
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "temporary file left: " << name;
    }
}

// Permission and missing-folder failures read as the standard strerror wording for EACCES and
// ENOENT. A folder reads as "not a regular file".
TEST(SaveRules, ReasonsReadAsTheUserExpects) {
    TempDir dir;
    Put(dir / "ro", "OLD", 0444);
    EXPECT_EQ(SaveErrorText(SaveFile(dir / "ro", "x")), "Permission denied");
    // dir.path() is itself a folder, so this needs no setup.
    EXPECT_EQ(SaveErrorText(SaveFile(dir.path(), "x")), "not a regular file");
    EXPECT_EQ(SaveErrorText(SaveFile(dir / "none/f", "x")), "No such file or directory");
}

// After root saves a file owned by uid and gid 4321, the written file must again belong to 4321
// and not to root.
TEST(SaveRules, RootGivesAnotherUsersFileBackToItsOwner) {
    // Without root, chown to 4321 would fail, so the test is skipped instead of failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    Put(dir / "theirs", "OLD", 0664);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 4321, 4321), 0);
    // SaveResult is used as a truth value here, true on success.
    ASSERT_TRUE(SaveFile(dir / "theirs", "NEW"));
    struct stat st {};
    ::stat((dir / "theirs").c_str(), &st);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(Slurp(dir / "theirs"), "NEW");
}
