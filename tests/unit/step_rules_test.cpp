/*
 * Tests the step-editor rules: the offered action list and which parameter each action shows, how
 * the editor's kind, address and parameter become step text or a refusal, where a new step lands
 * among the rows, and what StepProblem reports for a row. One test ties the rules together: every
 * offered action, with its lowest and highest parameter, must give text that WireFormFromStepText
 * reads as Ok and StepProblem finds no fault with. Most cases are table rows run through
 * parameterized suites.
 */
#include "script/StepRules.h"

#include "link/Protocol.h"
#include "script/StepCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor {
namespace {

// Address meaning every amp; the cases expect it to print as 255.255.255.255.
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kAmp = 0x1401A8C0u; // 192.168.1.20
constexpr int64_t kNone = -1;          // what a list with no selection carries

// Row i is checked against kStepActions[i], so the order of the offered actions is part of what is
// tested, not only their set.
TEST(StepRules, ActionListAndItsParameters) {
    struct Row {
        std::string_view text;
        int64_t kind;
        bool shown;
        std::string label;
        int highest;
    };
    const Row expected[] = {
        {"Mute Channel", 1, true, "Channel: ", 8}, {"Mute AMP", 2, false, "", 0},
        {"Load Preset", 3, true, "Preset: ", 200}, {"Unmute Channel", 4, true, "Channel: ", 8},
        {"Unmute AMP", 5, false, "", 0},           {"Remote ON", 6, false, "", 0},
        {"Remote OFF", 7, false, "", 0},
    };
    // ASSERT stops the test on a count mismatch, so expected[i] is never read out of range in the
    // loop.
    ASSERT_EQ(std::size(expected), kStepActions.size());
    for (std::size_t i = 0; i < kStepActions.size(); ++i) {
        const Row& row = expected[i];
        EXPECT_EQ(kStepActions[i].text, row.text);
        EXPECT_EQ(kStepActions[i].kind, row.kind);
        const ParameterChoice choice = ParameterFor(row.kind);
        EXPECT_EQ(choice.shown, row.shown) << row.text;
        EXPECT_EQ(choice.label, row.label) << row.text;
        EXPECT_EQ(choice.highest, row.highest) << row.text;
    }
    // With no action selected, the parameter control stays hidden.
    EXPECT_FALSE(ParameterFor(kNone).shown);
}

// One editor input, with the address as a 32-bit value, plus the expected status and text; text is
// empty whenever status is not Ok.
struct EditorCase {
    const char* name;
    int64_t kind;
    uint32_t address;
    int64_t parameter;
    EditorStep::Status status;
    std::string text;
};

// Makes gtest print just the case name when a case fails.
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

class StepFromEditorTable : public ::testing::TestWithParam<EditorCase> {};

TEST_P(StepFromEditorTable, ConfirmGivesTheStepOrTheRefusal) {
    const EditorCase& c = GetParam();
    const EditorStep step = StepFromEditor(c.kind, c.address, c.parameter);
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.text, c.text);
}

using Status = EditorStep::Status;
// A channel action with no channel chosen is still turned into text ("#ch#-1"), which StepProblem
// later flags. A parameter on an action that hides it is dropped. A missing action or a zero
// address is Refused, while kind 0 or a kind outside the list gives NoStep.
const EditorCase kEditorCases[] = {
    {"MuteAmpOnAllAmps", 2, kAll, kNone, Status::Ok, "255.255.255.255#mute#all"},
    {"UnmuteChannelOnTypedAddress", 4, Ipv4Value("10.0.0.7"), 2, Status::Ok, "10.0.0.7#unmute#ch#2"},
    {"LoadPresetHighest", 3, kAmp, 200, Status::Ok, "192.168.1.20#presetload#200"},
    {"ChannelNotChosenIsAccepted", 1, kAmp, kNone, Status::Ok, "192.168.1.20#mute#ch#-1"},
    {"HiddenParameterIsIgnored", 6, kAll, 5, Status::Ok, "255.255.255.255#remote#on"},
    {"NoActionIsRefused", kNone, kAll, 3, Status::Refused, ""},
    {"BlankAddressIsRefused", 1, 0, 3, Status::Refused, ""},
    {"NoActionAndBlankAddressIsRefused", kNone, 0, kNone, Status::Refused, ""},
    {"KindZeroAddsNothing", 0, kAll, kNone, Status::NoStep, ""},
    {"UnknownKindAddsNothing", 15, kAll, 1, Status::NoStep, ""},
};
// Each case's name becomes its test suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, StepFromEditorTable, ::testing::ValuesIn(kEditorCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StepRules, EveryOfferedActionWithItsParameterMakesASoundStep) {
    for (const StepAction& action : kStepActions) {
        const ParameterChoice choice = ParameterFor(action.kind);
        // Tries 1 and the highest value; actions without a shown parameter get kNone instead, so
        // their highest of 0 is never sent.
        for (const int64_t parameter : {int64_t{1}, int64_t{choice.highest}}) {
            const EditorStep step = StepFromEditor(action.kind, kAmp, choice.shown ? parameter : kNone);
            ASSERT_EQ(step.status, Status::Ok) << action.text;
            EXPECT_EQ(WireFormFromStepText(step.text).status, WireForm::Status::Ok) << step.text;
            EXPECT_EQ(StepProblem(step.text), std::nullopt) << step.text;
        }
    }
}

// StepSlot must predict the index PlaceStep uses. Only a list whose single row is empty has that
// row filled, e.g. {""} gives {"S"} at 0, while {"", ""} appends at 2.
TEST(StepRules, NewStepFillsTheOnlyEmptyRowElseIsAppended) {
    struct Case {
        std::vector<std::string> before;
        std::size_t slot;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{""}, 0, {"S"}},
        {{}, 0, {"S"}},
        {{"a"}, 1, {"a", "S"}},
        {{"", "a"}, 2, {"", "a", "S"}},
        {{"a", ""}, 2, {"a", "", "S"}},
        {{"", ""}, 2, {"", "", "S"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows = c.before;
        EXPECT_EQ(StepSlot(rows), c.slot) << ::testing::PrintToString(c.before);
        EXPECT_EQ(PlaceStep(rows, "S"), c.slot);
        EXPECT_EQ(rows, c.after);
    }
}

struct ProblemCase {
    std::string row;
    // Checked as a substring of the message, not the whole text.
    std::string reasonPart; // "" when the row is sound
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << '"' << c.row << '"'; }

class StepProblemTable : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(StepProblemTable, NamesWhatTheWriteWouldDoWithTheRow) {
    const ProblemCase& c = GetParam();
    const std::optional<std::string> problem = StepProblem(c.row);
    if (c.reasonPart.empty()) {
        EXPECT_EQ(problem, std::nullopt);
    } else {
        // ASSERT keeps the next line from dereferencing an empty optional.
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.reasonPart), std::string::npos) << *problem;
    }
}

// Leading zeros such as "04" and extra fields after a complete step are accepted. Channel 9 and
// preset 201 sit one past the highest values of 8 and 200 in the action list. Letter case matters:
// "Mute" and "ON" are both flagged.
const ProblemCase kProblemCases[] = {
    // Skipped by the write, so nothing to say.
    {"", ""},
    // Sound, including steps read back with the device's own spelling of numbers.
    {"255.255.255.255#mute#all", ""},
    {"192.168.1.20#unmute#ch#8", ""},
    {"192.168.1.20#presetload#12", ""},
    {"192.168.1.20#remote#off", ""},
    {"192.168.1.20#mute#ch#04", ""},
    {"192.168.1.20#presetload#012", ""},
    {"192.168.1.20#mute#all#9#junk", ""},
    // Refused by the write.
    {"192.168.1.20#mute", "\"Error in script!\""},
    {"#mute#all", "\"Error in script!\""},
    {"192.168.1.20 mute all", "\"Error in script!\""},
    // Sent with nothing after the step number.
    {"device#delay#500", "empty payload"},
    {"192.168.1.20#gainset#-6", "empty payload"},
    {"192.168.1.20#Mute#all", "empty payload"},
    // Sent as a step without action.
    {"192.168.1.20##x", "sent as \"0\""},
    // Sent, but not as the step it reads.
    {"192.168.1.20#mute#chan#3",
     "Incomplete step: mute needs \"ch\" or \"all\", e.g. 192.168.1.20#mute#ch#1 or 192.168.1.20#mute#all"},
    {"192.168.1.20#unmute#ch", "Incomplete"},
    {"192.168.1.20#mute#ch#-1", "Incomplete"},
    {"192.168.1.20#mute#ch#9", "Incomplete"},
    {"192.168.1.20#presetload#", "Incomplete"},
    {"192.168.1.20#presetload#201", "Incomplete"},
    {"192.168.1.20#remote#ON", "Incomplete step: remote needs \"on\" or \"off\", e.g. 192.168.1.20#remote#on"},
    {"not an address#presetload#1", "Incomplete"},
    {"192.168.1#remote#on", "Incomplete"},
    {"192.168.1.20.#remote#on", "Incomplete"},
    {"192.168.1.256#remote#on", "Incomplete"},
};
// No name generator, so cases are numbered, and PrintTo shows each row in quotes.
INSTANTIATE_TEST_SUITE_P(Cases, StepProblemTable, ::testing::ValuesIn(kProblemCases));

} // namespace
} // namespace vantor
