#pragma once
// The program's seven fonts, chosen by number as the windows ask for them.

#include <QFont>

namespace vantor {

inline constexpr int kFontCount = 7;

// Font numbers the windows use by role.
inline constexpr int kFontHeavy = 0;  // first-start question and button
inline constexpr int kFontGadget = 1; // main window gadgets
inline constexpr int kFontLabel = 2;  // main window labels
inline constexpr int kFontTitle = 3;  // About title
inline constexpr int kFontLarge = 4;  // About credit, buttons and link
inline constexpr int kFontMessage = 5; // progress message

// Registers the substitutes the fonts need; call once after the QApplication exists
// (ProgramFont does it on first use as well).
void LoadFonts();

// Font `number` (0 to 6); the application font for any other number.
QFont ProgramFont(int number);

} // namespace vantor
