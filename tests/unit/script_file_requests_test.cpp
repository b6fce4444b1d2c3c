// "Script local save" and "Open local Script": the dialogs around the file, what is
// asked and reported, and what the steps list holds afterwards.

#include "FakeViews.h"
#include "RecordingSteps.h"
#include "TempDir.h"
#include "TestApp.h"

#include "script/ScriptFileRequests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vantor;
using namespace vantor::test;

namespace {

// Shared by every test. It holds a temporary folder, dialogs that record what was shown and replay
// queued answers, and a steps view that records rows and status texts. core takes dialogs and the
// folder, so those members must be declared before it.
struct ScriptFileRequestTest : ::testing::Test {
    TempDir dir;
    RecordingDialogs dialogs;
    RecordingSteps steps;
    TestApp core{dialogs, dir.path()};

    // Installs steps as core's main view before each test body runs.
    void SetUp() override { core.views.setMain(&steps); }
    // Truncates and replaces the file at path.
    void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // A missing file reads as an empty string.
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(ScriptFileRequestTest, SaveOffersTheScriptPatternAndWritesTheNameAsTyped) {
    // The blank middle row must not reach the file, as the expected bytes show.
    steps.steps = {"1.2.3.4#mute#all", "", "1.2.3.4#remote#on"};
    const std::string path = dir / "hall_a"; // no extension is added
    // The fake file dialog returns these paths in order, one per dialog shown.
    dialogs.fileAnswers = {path};
    SaveScriptRequest(core.ctx, steps);
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    const FileDialogOptions& shown = dialogs.fileDialogs[0];
    EXPECT_EQ(shown.title, "Brekka Config Vantor | Save Script");
    EXPECT_EQ(shown.proposedName, "year_loc_amp_script.vntscr");
    EXPECT_EQ(shown.patterns, "All Data(*.*) |*.*|Vantor-Script(*.vntscr)|*.vntscr");
    EXPECT_EQ(shown.selected, 1);
    EXPECT_TRUE(dialogs.questions.empty()) << "a new file needs no question";
    // Each kept row is written followed by CR LF.
    EXPECT_EQ(read(path), "1.2.3.4#mute#all\r\n1.2.3.4#remote#on\r\n");
    EXPECT_EQ(steps.statusTexts().back(), "Script: " + path + " is saved!");
}

// Replacing a file that holds something needs a Yes; an empty one is replaced without
// asking; a cancelled dialog writes nothing.
TEST_F(ScriptFileRequestTest, SaveAsksBeforeReplacingAFileWithContent) {
    // before is the prior content, chosen says whether the dialog returns the path or an empty
    // answer, answer is the reply to the overwrite question, asked says whether that question must
    // appear, and after is the expected file content.
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        bool chosen;
        Answer answer;
        bool asked;
        const char* after;
    };
    // In the "empty file" case the queued answer is No, yet the file becomes "new". An empty file
    // is replaced without asking, so that No is never used.
    const Case cases[] = {
        {"cancelled dialog", "old\r\n", false, Answer::Yes, false, "old\r\n"},
        {"file with content, No", "old\r\n", true, Answer::No, true, "old\r\n"},
        {"file with content, Yes", "old\r\n", true, Answer::Yes, true, "new\r\n"},
        {"empty file", "", true, Answer::No, false, "new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "script.vntscr";
        // The file is rewritten each pass so that the previous case's save does not carry over.
        write(path, c.before);
        dialogs.questions.clear();
        dialogs.answer = c.answer;
        // An empty answer is how a cancelled dialog is replayed.
        dialogs.fileAnswers = {c.chosen ? path : ""};
        steps.steps = {"new"};
        SaveScriptRequest(core.ctx, steps);
        EXPECT_EQ(dialogs.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The exact text is compared, spelling included.
            EXPECT_EQ(dialogs.questions[0].text, "File exist! Overwritten?");
        }
        EXPECT_EQ(read(path), c.after);
    }
}

TEST_F(ScriptFileRequestTest, SaveThatFailsSaysSo) {
    steps.steps = {"new"};
    dialogs.fileAnswers = {dir.path()}; // a folder cannot become a file
    SaveScriptRequest(core.ctx, steps);
    // The message is the fixed heading, a newline, the chosen path, a colon and the reason
    // SaveErrorText gives.
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Can't save script file!\n" + dir.path() + ": not a regular file"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_TRUE(steps.statusTexts().empty()) << "no saved notice for a file that was not saved";
}

// Every line of a loadable file becomes a row as it stands; a file that cannot be read
// or is no script at all leaves the list and says why.
TEST_F(ScriptFileRequestTest, LoadReplacesTheRowsOrRefusesAndKeepsThem) {
    // bytes "-" means no file is created. rows is the list expected afterwards. report is the
    // single message expected, or nullptr for none.
    struct Case {
        const char* name;
        std::string bytes; // "-" for no file
        std::vector<std::string> rows;
        const char* report;
    };
    // 1001 lines of "a\r\n" is one line over the limit but only 3003 bytes, far below 64 KiB, so
    // only the line rule can refuse it.
    std::string manyLines;
    for (int i = 0; i < 1001; ++i)
        manyLines += "a\r\n";
    const std::vector<std::string> kept = {"kept"};
    // In the first case CR LF, LF and lone CR all end a line, and the blank line stays as "". In
    // the NUL case the NUL stays in the row, and the 8-bit byte comes back as a two-byte UTF-8
    // sequence.
    const Case cases[] = {
        {"steps, a blank line, more than ten",
         "a\r\n\r\nb\nc\rd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\nk\r\n",
         {"a", "", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
         nullptr},
        {"empty file", "", {}, nullptr},
        {"NUL and 8-bit bytes", std::string("x\0y\xe9\r\n", 6), {std::string("x\0y\xc3\xa9", 5)}, nullptr},
        {"no such file", "-", kept, "Can't open script file!"},
        {"larger than 64 KiB", std::string(64 * 1024 + 1, 'a'), kept,
         "Can't open script file! It is larger than 64 KiB, too large for a script."},
        {"more than 1000 lines", manyLines, kept,
         "Can't open script file! It has more than 1000 lines, too many for a script."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "load.vntscr";
        // Removing the file makes "-" really mean no file, since the previous case left one.
        std::filesystem::remove(path);
        if (c.bytes != "-")
            write(path, c.bytes);
        // Rows are reset to "kept" so a refused load can be seen to leave them alone.
        steps.steps = kept;
        dialogs.messages.clear();
        dialogs.questions.clear();
        dialogs.fileDialogs.clear();
        dialogs.fileAnswers = {path};
        LoadScriptRequest(core.ctx, steps);
        // The overwrite question is asked in every case, even for files that then turn out missing
        // or too large.
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].text, "Really open a other script? You a are overwrite the current script!");
        ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
        EXPECT_EQ(dialogs.fileDialogs[0].title, "Brekka Config Vantor | Load local script");
        EXPECT_EQ(dialogs.fileDialogs[0].proposedName, "");
        EXPECT_EQ(dialogs.fileDialogs[0].selected, 1);
        EXPECT_EQ(steps.rows(), c.rows);
        EXPECT_EQ(dialogs.messageTexts(), c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    }
}

// If the confirmation gets No, no file dialog opens.
TEST_F(ScriptFileRequestTest, LoadDeclinedAsksForNoFile) {
    dialogs.answer = Answer::No;
    LoadScriptRequest(core.ctx, steps);
    EXPECT_TRUE(dialogs.fileDialogs.empty());
    // The untouched list still holds its single empty row.
    EXPECT_EQ(steps.rows(), std::vector<std::string>{""});
}

} // namespace
