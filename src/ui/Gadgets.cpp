#include "ui/Gadgets.h"

#include "ui/Announcer.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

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

namespace {

// Escape on an open list closes the list and nothing else. Qt's list closes itself when
// the key is offered as a shortcut but leaves the key untaken, so the window's own
// Escape shortcut then matched as well (the settings window asked its save question,
// the step editor closed and dropped the step being entered). Taking the key as the
// list closes keeps it from the window.
class ListEscape : public QObject {
public:
    explicit ListEscape(QComboBox& list) : QObject(&list), list_(list) { list.view()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !list_.view()->isVisible())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Cancel))
            return false;
        list_.hidePopup();
        key->accept();
        return true;
    }

private:
    QComboBox& list_;
};

} // namespace

void CloseOnEscape(QWidget& window) {
    // The lists' views exist from here on (view() makes them); a filter installed after
    // Qt's own sees the key first.
    for (QComboBox* list : window.findChildren<QComboBox*>())
        new ListEscape(*list);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &window, &QWidget::close);
}

void LabelGadget(QLabel& label, QWidget& gadget) {
    label.setBuddy(&gadget);
    gadget.setAccessibleName(label.text().trimmed());
}

void FillKeepingCursor(QLineEdit& field, const QString& text) {
    if (field.text() == text)
        return;
    const qsizetype length = field.text().size();
    const int cursor = field.cursorPosition();
    const int start = field.selectionStart();
    const int selected = start < 0 ? 0 : static_cast<int>(field.selectedText().size());
    field.setText(text);
    const int end = static_cast<int>(text.size());
    if (selected > 0 && selected == length) {
        field.selectAll();
    } else if (selected > 0 && start < end) {
        // Selected backwards when the cursor sat at the selection's start.
        const int kept = std::min(selected, end - start);
        if (cursor == start)
            field.setSelection(start + kept, -kept);
        else
            field.setSelection(start, kept);
    } else {
        field.setCursorPosition(std::min(cursor, end));
    }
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
