// The seven program fonts, and that the Debian substitutes really stand in for them.

#include "ui/Fonts.h"

#include <QFontInfo>

#include <gtest/gtest.h>

using namespace vantor;

TEST(FontsTest, EveryRoleHasTheirFaceSizeAndWeightAndResolveToLiberationSans) {
    struct Case {
        const char* family;
        int points;
        bool bold;
    };
    const Case cases[kFontCount] = {
        {"Arial Black", 16, true}, {"Arial", 12, false}, {"Arial", 14, false}, {"Arial", 22, true},
        {"Arial", 16, false},      {"Arial", 12, false}, {"Arial", 12, true},
    };
    for (int n = 0; n < kFontCount; ++n) {
        SCOPED_TRACE(n);
        const QFont font = ProgramFont(static_cast<FontRole>(n));
        EXPECT_EQ(font.family(), cases[n].family);
        EXPECT_EQ(font.pointSize(), cases[n].points);
        const QFontInfo shown(font);
        // Not DejaVu Sans: that fallback looks nothing like Arial (Black).
        EXPECT_EQ(shown.family(), "Liberation Sans");
        EXPECT_EQ(shown.bold(), cases[n].bold);
    }
}
