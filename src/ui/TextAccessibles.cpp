/*
 * Gives a screen reader the text of every QLineEdit and every non-editable QComboBox through a
 * factory that replaces Qt's interfaces for them. LineEditAccessible indexes displayText, so
 * offsets match what is shown, including the mask of a password. Every edit it receives, whether
 * setText on the value or an editable-text call, goes through offer(), which refuses a read-only
 * box and text its validator calls Invalid. ComboBoxAccessible presents the current entry as name,
 * value and read-only text, with the popup view as its single child. It posts a text-insert event
 * when the keyboard changes the entry. Both report a single attribute run over the whole text
 * through WholeRun.
 */
#include "ui/TextAccessibles.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <algorithm>

namespace vantor {

namespace {

// className is the name Qt asks under. The qobject_cast confirms the object really is that type.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit"))
        if (auto* edit = qobject_cast<QLineEdit*>(object))
            return new LineEditAccessible(edit);
    if (className == QLatin1String("QComboBox"))
        if (auto* box = qobject_cast<QComboBox*>(object); box && !box->isEditable())
            return new ComboBoxAccessible(box);
    return nullptr;
}

// One run without attributes over the whole text, whatever the offset.
QString WholeRun(int length, int* startOffset, int* endOffset) {
    *startOffset = 0;
    *endOffset = length;
    // An empty string means no attributes. For "192", any offset gives the run 0 to 3.
    return {};
}

} // namespace

void InstallTextAccessibles() {
    // Runs once per program however often it is called.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

// ---- LineEditAccessible ----

LineEditAccessible::LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

QLineEdit* LineEditAccessible::edit() const { return static_cast<QLineEdit*>(widget()); }

void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineEditAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !edit()->isReadOnly();
    state.readOnly = edit()->isReadOnly();
    state.selectableText = true;
    // Any echo mode other than Normal counts as a password, including NoEcho.
    state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
    return state;
}

QString LineEditAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : edit()->displayText();
    // The placeholder stands in only when no description is set.
    if (kind == QAccessible::Description && QAccessibleWidget::text(kind).isEmpty())
        return edit()->placeholderText();
    return QAccessibleWidget::text(kind);
}

void LineEditAccessible::setText(QAccessible::Text kind, const QString& text) {
    if (kind != QAccessible::Value) {
        QAccessibleWidget::setText(kind, text);
        return;
    }
    // Value changes from assistive tools get the same checks as the edit calls below.
    offer(text);
}

void LineEditAccessible::offer(const QString& text) {
    if (edit()->isReadOnly())
        return;
    QString candidate = text;
    int position = 0;
    // Intermediate and Acceptable both pass; only Invalid is refused. validate() may rewrite
    // candidate, and the rewritten text is what gets set.
    if (const QValidator* validator = edit()->validator();
        validator && validator->validate(candidate, position) == QValidator::Invalid)
        return;
    edit()->setText(candidate);
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // A QLineEdit has at most one selection, so only index 0 is ever answered.
    if (selectionIndex != 0 || !edit()->hasSelectedText())
        return;
    *startOffset = edit()->selectionStart();
    *endOffset = edit()->selectionEnd();
}

int LineEditAccessible::selectionCount() const { return edit()->hasSelectedText() ? 1 : 0; }

// Adding a selection replaces the single existing one.
void LineEditAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void LineEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        edit()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        edit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const { return edit()->cursorPosition(); }

void LineEditAccessible::setCursorPosition(int position) { edit()->setCursorPosition(position); }

QString LineEditAccessible::text(int startOffset, int endOffset) const {
    if (startOffset > endOffset)
        return {};
    // mid() clamps the range: on "192", (1, 10) gives "92".
    return edit()->displayText().mid(startOffset, endOffset - startOffset);
}

int LineEditAccessible::characterCount() const { return static_cast<int>(edit()->displayText().size()); }

QRect LineEditAccessible::characterRect(int offset) const {
    // Where the text starts in the box, as the style lays out a line edit.
    QStyleOptionFrame option;
    option.initFrom(edit());
    option.rect = edit()->contentsRect();
    option.lineWidth = edit()->hasFrame() ? edit()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // The frame option is rebuilt as a line edit paints itself, so the style yields the same text
    // area.
    const QRect area = edit()
                           ->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit())
                           .marginsRemoved(edit()->textMargins());
    const QString shown = edit()->displayText();
    const QFontMetrics metrics = edit()->fontMetrics();
    const int width = metrics.horizontalAdvance(shown);
    int left = area.left();
    if (edit()->alignment() & Qt::AlignHCenter)
        left += std::max(0, (area.width() - width) / 2);
    else if (edit()->alignment() & Qt::AlignRight)
        left += std::max(0, area.width() - width);
    const int from = left + metrics.horizontalAdvance(shown.left(offset));
    // At the end of the text the box has no width, marking a caret position.
    const int advance = offset < shown.size() ? metrics.horizontalAdvance(shown.at(offset)) : 0;
    // The box is one font height tall, centred vertically in the text area.
    const QRect local(from, area.top() + (area.height() - metrics.height()) / 2, advance, metrics.height());
    return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const {
    // cursorPositionAt takes widget-local points, so the screen point is mapped first.
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Moving the cursor to the end and then the start makes the line edit scroll to both, leaving
    // the start in view and the cursor there.
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

QString LineEditAccessible::attributes(int, int* startOffset, int* endOffset) const {
    return WholeRun(characterCount(), startOffset, endOffset);
}

void LineEditAccessible::deleteText(int startOffset, int endOffset) {
    // Offsets index text(), not displayText(). Deleting (1, 2) from "192" offers "12", and a
    // refused result leaves the box unchanged.
    offer(edit()->text().remove(startOffset, endOffset - startOffset));
}

void LineEditAccessible::insertText(int offset, const QString& text) { offer(edit()->text().insert(offset, text)); }

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    offer(edit()->text().replace(startOffset, endOffset - startOffset, text));
}

// ---- ComboBoxAccessible ----

ComboBoxAccessible::ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    // A screen reader reads a list box's entry on focus; a new entry chosen by the
    // keys (the arrows, a letter) while the box has the focus is told as the box's new
    // text. Qt's own notice of the change names no text a reader would speak.
    QObject::connect(box, &QComboBox::currentTextChanged, box, [box](const QString& now) {
        // Speaks only when the box has focus, its popup is closed and a reader is listening. While
        // the popup is open, its list reports the change.
        if (!box->hasFocus() || box->view()->isVisible() || !QAccessible::isActive())
            return;
        // The whole new entry is reported as inserted at offset 0.
        QAccessibleTextInsertEvent inserted(box, 0, now);
        QAccessible::updateAccessibility(&inserted);
    });
}

QComboBox* ComboBoxAccessible::box() const { return static_cast<QComboBox*>(widget()); }

QString ComboBoxAccessible::current() const { return box()->currentText(); }

void* ComboBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ComboBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // The box counts as expanded exactly while its popup view is visible.
    state.expanded = box()->view()->isVisible();
    state.editable = false;
    state.readOnly = true;
    return state;
}

QString ComboBoxAccessible::text(QAccessible::Text kind) const {
    // On Linux the name is the entry: the label comes with the "labelled by" relation.
    if (kind == QAccessible::Name || kind == QAccessible::Value)
        return current();
    return QAccessibleWidget::text(kind);
}

// The popup view is always the single child, even while hidden.
int ComboBoxAccessible::childCount() const { return 1; }

QAccessibleInterface* ComboBoxAccessible::child(int index) const {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
}

int ComboBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A null child gives -1.
    return child && child->object() == box()->view() ? 0 : -1;
}

QAccessibleInterface* ComboBoxAccessible::childAt(int x, int y) const {
    // A point matches only while the popup is open and only inside its list.
    if (box()->view()->isVisible())
        if (QAccessibleInterface* list = child(0); list && list->rect().contains(x, y))
            return list;
    return nullptr;
}

QStringList ComboBoxAccessible::actionNames() const {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction(),
            QAccessibleActionInterface::setFocusAction()};
}

void ComboBoxAccessible::doAction(const QString& actionName) {
    // Show-menu and press both toggle the popup. Set-focus goes to the base class.
    if (actionName == QAccessibleActionInterface::showMenuAction() ||
        actionName == QAccessibleActionInterface::pressAction()) {
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList ComboBoxAccessible::keyBindingsForAction(const QString& actionName) const {
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void ComboBoxAccessible::selection(int, int* startOffset, int* endOffset) const {
    // The entry is one whole: all of it is what a change brings.
    *startOffset = 0;
    *endOffset = characterCount();
}

// An empty entry reports no selection, though selection() still gives 0 to 0.
int ComboBoxAccessible::selectionCount() const { return current().isEmpty() ? 0 : 1; }

QString ComboBoxAccessible::text(int startOffset, int endOffset) const {
    if (startOffset > endOffset)
        return {};
    return current().mid(startOffset, endOffset - startOffset);
}

int ComboBoxAccessible::characterCount() const { return static_cast<int>(current().size()); }

// Every character reports the whole box's rectangle.
QRect ComboBoxAccessible::characterRect(int) const { return rect(); }

QString ComboBoxAccessible::attributes(int, int* startOffset, int* endOffset) const {
    return WholeRun(characterCount(), startOffset, endOffset);
}

} // namespace vantor
