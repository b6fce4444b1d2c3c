#pragma once
// The labelled gadgets every window makes the same way: an object name for tests and
// accessibility tools, a fixed place, a font by role, and plain text.

#include "ui/Fonts.h"

#include <QRect>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vantor {

// Names, places and sets the font of `widget`.
template <class W> W* Place(W* widget, const char* name, const QRect& geometry, FontRole font) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if (font != FontRole::Default)
        widget->setFont(ProgramFont(font));
    return widget;
}

// A plain-text label whose accessible name is left to Qt, so it follows the text
// when the text changes.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font,
                  Qt::Alignment alignment = Qt::AlignLeft);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font);
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font);

// Escape closes `window` as its close box does (and so runs what closing runs); on
// an open list of the window (made before this call) it closes only the list.
void CloseOnEscape(QWidget& window);

// Makes `label` the name of `gadget`: assistive tools read the pair as "label for" and
// "labelled by" (on Linux a list is named by its current entry and needs the relation
// to be announced with its label), and the gadget's own name says the same.
void LabelGadget(QLabel& label, QWidget& gadget);

// Shows `text` in a field filled from outside (a read, a loaded file) without moving
// what the person sees: the cursor keeps its place (at most the new end), a selection
// of the whole text selects the whole new one, a part stays selected where it fits.
// Qt's setText puts the cursor at the end and drops the selection, so that the next
// key would land elsewhere than the cursor was shown.
void FillKeepingCursor(QLineEdit& field, const QString& text);

// Sets the text of a label that reports news (a status, a transfer's message) and is
// named by its text, and tells assistive tools of it also when it repeats the text
// shown: Qt tells them only of a change, and the same news again (a second write) is
// still news to the user.
void SetNews(QLabel& label, const QString& text);

} // namespace vantor
