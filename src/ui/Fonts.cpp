#include "ui/Fonts.h"

#include <QApplication>
#include <mutex>

namespace vantor {

namespace {

struct FontSpec {
    const char* family;
    int points;
    QFont::Weight weight;
};

// "Arial Black" is a face of its own on Windows; asked for at its real (black) weight
// so that the Liberation Sans substitute comes out bold instead of regular.
constexpr FontSpec kFonts[kFontCount] = {
    {"Arial Black", 16, QFont::Black}, {"Arial", 12, QFont::Normal}, {"Arial", 14, QFont::Normal},
    {"Arial", 22, QFont::Bold},        {"Arial", 16, QFont::Normal}, {"Arial", 12, QFont::Normal},
    {"Arial", 12, QFont::Bold},
};

} // namespace

void LoadFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without this, fontconfig hands "Arial Black" to DejaVu Sans; Liberation Sans
        // is the metric twin of Arial and keeps the heavy look at black weight.
        QFont::insertSubstitution(QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"));
    });
}

QFont ProgramFont(FontRole role) {
    const int number = static_cast<int>(role);
    if (number < 0 || number >= kFontCount)
        return QApplication::font();
    LoadFonts();
    const FontSpec& spec = kFonts[number];
    QFont font(QString::fromLatin1(spec.family), spec.points, spec.weight);
    return font;
}

} // namespace vantor
