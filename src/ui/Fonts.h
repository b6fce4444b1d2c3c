#pragma once
// The program's fonts, named by the role they play in the windows.

#include <QFont>

namespace vantor {

enum class FontRole {
    Default = -1, // the toolkit's dialog font
    Heavy = 0,    // first-start question and button
    Gadget = 1,   // main window gadgets
    Label = 2,    // main window labels
    Title = 3,    // About title
    Large = 4,    // About credit, buttons and link
    Message = 5,  // progress message
    Emphasis = 6,
};

inline constexpr int kFontCount = 7;

// Registers the substitutes the fonts need; call once after the QApplication exists
// (ProgramFont does it on first use as well).
void LoadFonts();

// The font of `role`; the application font for FontRole::Default.
QFont ProgramFont(FontRole role);

} // namespace vantor
