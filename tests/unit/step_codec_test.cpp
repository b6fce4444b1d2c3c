/*
 * Checks StepCodec, which converts one script step according to its direction. Direction 1 turns a
 * step-table kind, a packed address and a parameter into step text. Direction 2 turns step text
 * into the payload of a step write. Direction 3 turns a stored-step report into step text, and any
 * other direction gives an empty string. Each table row runs through StepCodec and again through
 * the named functions StepTextFromRecord, WireFormFromStepText and StepTextFromReport, which must
 * agree once the results "", "-1" and "0" are read as their meaning. A last test ties the editor's
 * kinds to the report codes.
 */
#include "script/StepCodec.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace vantor {
namespace {

// The first octet is packed in the lowest byte: C0 is 192, A8 is 168, 01 is 1 and 14 is 20.
constexpr uint32_t kAmp = 0x1401A8C0u; // 192.168.1.20
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Depending on direction, text carries the parameter, the step text or the report line, and kind
// holds the step-table kind or the report code.
struct Case {
    int64_t kind;
    uint32_t address;
    std::string text;
    int direction;
    std::string expected;
};

// Lets googletest name a failing row by its direction, kind and text.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "direction " << c.direction << ", kind " << c.kind << ", text \"" << c.text << '"';
}

class StepCodecTable : public ::testing::TestWithParam<Case> {};

TEST_P(StepCodecTable, GivesTheExactText) {
    const Case& c = GetParam();
    EXPECT_EQ(StepCodec(c.kind, c.address, c.text, c.direction), c.expected);
}

// A stored-step report: keyword, script, an uninterpreted field, code, four octets,
// two uninterpreted fields, value, mute state.
std::string Report(const std::string& code, const std::string& value, const std::string& state) {
    return "VNSCR/DEV/V 1 0 " + code + " 192 168 1 20 12 34 " + value + " " + state;
}

// Kind 15 has no text, and action words are case-sensitive, so Mute gives nothing. A step with
// fewer than three fields or an empty address is malformed (-1), an empty action gives 0, and a
// target word other than ch or all leaves the value empty. A report too short to hold an address
// gives ... in its place.
const Case kDocumentedExamples[] = {
    {2, kAll, "", 1, "255.255.255.255#mute#all"},
    {1, kAmp, "3", 1, "192.168.1.20#mute#ch#3"},
    {1, kAmp, "", 1, "192.168.1.20#mute#ch#"},
    {20, kAmp, "500", 1, "device#delay#500"},
    {15, kAmp, "3", 1, ""},
    {0, 0, "255.255.255.255#mute#all", 2, "3 255.255.255.255 12 34 255 1"},
    {0, 0, "192.168.1.20#mute#ch#3", 2, "3 192.168.1.20 12 34 3 1"},
    {0, 0, "192.168.1.20#unmute#ch#3", 2, "3 192.168.1.20 12 34 3 0"},
    {0, 0, "192.168.1.20#presetload#12", 2, "7 192.168.1.20 12 34 12"},
    {0, 0, "192.168.1.20#remote#on", 2, "14 192.168.1.20 12 34 0"},
    {0, 0, "192.168.1.20#mute#chan#3", 2, "3 192.168.1.20 12 34 "},
    {0, 0, "192.168.1.20#Mute#all", 2, ""},
    {0, 0, "192.168.1.20#mute", 2, "-1"},
    {0, 0, "#mute#all", 2, "-1"},
    {0, 0, "192.168.1.20##x", 2, "0"},
    {0, 0, "device#delay#500", 2, ""},
    {3, 0, Report("3", "255", "0"), 3, "192.168.1.20#mute#all"},
    {3, 0, Report("3", "255", "1"), 3, "192.168.1.20#unmute#all"},
    {3, 0, Report("3", "4", "0"), 3, "192.168.1.20#mute#ch#4"},
    {7, 0, Report("7", "12", "0"), 3, "192.168.1.20#presetload#12"},
    {14, 0, Report("14", "0", "0"), 3, "192.168.1.20#remote#on"},
    {14, 0, Report("14", "7", "0"), 3, "192.168.1.20#remote#off"},
    {254, 0, Report("254", "0", "0"), 3, ""},
    {3, 0, "", 3, "-1"},
    {7, 0, "", 3, "-1"},
    {254, 0, "", 3, "-1"},
    {7, 0, "VNSCR/DEV/V 1 0 7", 3, "...#presetload#"},
};
// The named forms give the same results with the sentinels turned into their meaning:
// no step text, a malformed step, a step without action (sent as "0"), or a step sent
// with an empty payload.
TEST_P(StepCodecTable, NamedFormGivesTheSameResult) {
    const Case& c = GetParam();
    switch (c.direction) {
    case 1: {
        const std::optional<std::string> text = StepTextFromRecord(c.kind, c.address, c.text);
        // In direction 1, an empty text and the 0 of a step without action both mean no value.
        if (c.expected.empty() || c.expected == "0")
            EXPECT_FALSE(text.has_value()) << *text;
        else
            EXPECT_EQ(text, c.expected);
        break;
    }
    case 2: {
        const WireForm wire = WireFormFromStepText(c.text);
        if (c.expected == "-1") {
            EXPECT_EQ(wire.status, WireForm::Status::Malformed);
        } else if (c.expected == "0") {
            // An empty action word goes out as "0", from either form.
            EXPECT_EQ(wire.status, WireForm::Status::EmptyAction);
            EXPECT_EQ(wire.payload, "0");
        } else if (c.expected.empty()) {
            EXPECT_EQ(wire.status, WireForm::Status::NoWireForm);
            EXPECT_EQ(wire.payload, "");
        } else {
            EXPECT_EQ(wire.status, WireForm::Status::Ok);
            EXPECT_EQ(wire.payload, c.expected);
        }
        break;
    }
    case 3: {
        const std::optional<std::string> text = StepTextFromReport(c.kind, c.text);
        // In direction 3, an empty text and the -1 of a report without fields both mean no value.
        if (c.expected.empty() || c.expected == "-1")
            EXPECT_FALSE(text.has_value()) << *text;
        else
            EXPECT_EQ(text, c.expected);
        break;
    }
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(DocumentedExamples, StepCodecTable, ::testing::ValuesIn(kDocumentedExamples));

// Any kind outside the table, negative ones included, gives no text. Direction 2 copies the
// address unchecked, so a leading space or plain words pass through. An unknown remote word or a
// missing channel number leaves the value empty, and fields after the target are ignored.
const Case kFurtherCases[] = {
    // Direction 1: every kind of the step table.
    {0, kAmp, "3", 1, "0"},
    {3, kAmp, "12", 1, "192.168.1.20#presetload#12"},
    {4, kAmp, "8", 1, "192.168.1.20#unmute#ch#8"},
    {5, kAmp, "x", 1, "192.168.1.20#unmute#all"},
    {6, kAmp, "", 1, "192.168.1.20#remote#on"},
    {7, kAmp, "", 1, "192.168.1.20#remote#off"},
    {8, kAmp, "-6", 1, "192.168.1.20#gainset#-6"},
    {9, kAmp, "1", 1, "192.168.1.20#gainrel#1"},
    {std::numeric_limits<int64_t>::min() + 3, kAmp, "3", 1, ""},
    {-1, kAmp, "3", 1, ""},
    // Direction 2.
    {0, 0, "192.168.1.20#unmute#all", 2, "3 192.168.1.20 12 34 255 0"},
    {0, 0, "192.168.1.20#remote#off", 2, "14 192.168.1.20 12 34 1"},
    {0, 0, "192.168.1.20#remote#ON", 2, "14 192.168.1.20 12 34 "},
    {0, 0, "192.168.1.20#mute#ch", 2, "3 192.168.1.20 12 34  1"},
    {0, 0, "192.168.1.20#mute#all#9#junk", 2, "3 192.168.1.20 12 34 255 1"},
    {0, 0, "192.168.1.20#presetload#", 2, "7 192.168.1.20 12 34 "},
    {0, 0, "192.168.1.20#gainset#3", 2, ""},
    {0, 0, "not an address#presetload#1", 2, "7 not an address 12 34 1"},
    {0, 0, " 192.168.1.20#mute#all", 2, "3  192.168.1.20 12 34 255 1"},
    {0, 0, "##", 2, "-1"},
    {0, 0, "", 2, "-1"},
    {0, 0, "192.168.1.20#", 2, "-1"},
    // Direction 3: field 11 is read as a number for the choice but copied unchanged.
    {3, 0, Report("3", "$FF", "0"), 3, "192.168.1.20#mute#all"},
    {3, 0, Report("3", "04", "-1"), 3, "192.168.1.20#unmute#ch#04"},
    {7, 0, Report("7", "012", "0"), 3, "192.168.1.20#presetload#012"},
    {14, 0, Report("14", "", "0"), 3, "192.168.1.20#remote#on"},
    {255, 0, Report("255", "0", "0"), 3, ""},
    {3, 0, "VNSCR/DEV/V 1 0 3 10 0 0 5", 3, "10.0.0.5#mute#ch#"},
    // No other direction converts anything.
    {1, kAmp, "3", 0, ""},
    {1, kAmp, "3", 4, ""},
    {0, 0, "192.168.1.20#mute#all", -2, ""},
};
INSTANTIATE_TEST_SUITE_P(FurtherCases, StepCodecTable, ::testing::ValuesIn(kFurtherCases));

// Editor kinds 1 to 7 pair with report codes. Channel and all-address mute and unmute share code
// 3, with value 255 for all and state 0 for mute or 1 for unmute. Preset load is code 7, and
// remote on and off are code 14 with value 0 and 1.
TEST(StepCodec, ReadBackStepMatchesTheEditorsStep) {
    // A read script and an edited one share the steps list, so both must spell a step alike.
    struct Pair {
        int64_t kind;
        std::string parameter;
        int64_t code;
        std::string value;
        std::string state;
    };
    const Pair pairs[] = {
        {1, "3", 3, "3", "0"},  {2, "", 3, "255", "0"}, {3, "12", 7, "12", "0"}, {4, "8", 3, "8", "1"},
        {5, "", 3, "255", "1"}, {6, "", 14, "0", "0"},  {7, "", 14, "1", "0"},
    };
    for (const Pair& p : pairs) {
        const std::string report = Report(std::to_string(p.code), p.value, p.state);
        // Direction 3 on the report must spell the same text as direction 1 on the editor's kind
        // and parameter.
        EXPECT_EQ(StepCodec(p.code, 0, report, 3), StepCodec(p.kind, kAmp, p.parameter, 1)) << report;
    }
}

} // namespace
} // namespace vantor
