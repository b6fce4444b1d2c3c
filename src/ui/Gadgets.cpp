#include "ui/Gadgets.h"

#include "ui/Announcer.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace vantor {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font,
                  Qt::Alignment alignment) {
    auto* label = Place(new QLabel(text, parent), name, geometry, font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font) {
    auto* button = Place(new QPushButton(text, parent), name, geometry, font);
    button->setAccessibleName(text);
    // Enter presses the focused button as Space does, in windows that are no dialogs too.
    button->setAutoDefault(true);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& geometry, FontRole font) {
    auto* box = Place(new QCheckBox(text, parent), name, geometry, font);
    box->setAccessibleName(text);
    return box;
}

void CloseOnEscape(QWidget& window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &window, &QWidget::close);
}

void LabelGadget(QLabel& label, QWidget& gadget) {
    label.setBuddy(&gadget);
    gadget.setAccessibleName(label.text().trimmed());
}

void SetNews(QLabel& label, const QString& text) {
    const bool repeated = label.text() == text;
    label.setText(text);
    if (repeated && QAccessible::isActive()) {
        QAccessibleEvent event(&label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    Announce(label, text);
}

} // namespace vantor
