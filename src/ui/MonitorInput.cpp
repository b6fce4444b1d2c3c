// The monitor as a text area to its user: selecting lines with the mouse and the
// keyboard, copying them, and saving the whole traffic as text.

#include "ui/MonitorView.h"

#include "app/FileIo.h"
#include "app/ProgramSettings.h"
#include "app/Views.h"
#include "ui/MenuNames.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace vantor {

// ---- selection ----

std::optional<std::pair<std::size_t, std::size_t>> MonitorView::selectedRows() const {
    // Without an anchor nothing is selected, even when a cursor is set.
    if (anchor_ == kNone || cursor_ == kNone)
        return std::nullopt;
    // The newer line has the higher arrival index and the lower row.
    const std::size_t newest = std::max(anchor_, cursor_);
    const std::size_t oldest = std::min(anchor_, cursor_);
    // With 10 lines, anchor 2 and cursor 7 become rows 7 and 2, and the pair returned is (2, 7).
    return std::pair{rowOf(newest), rowOf(oldest)};
}

void MonitorView::selectRows(std::size_t anchor, std::size_t cursor) {
    if (lines_.empty())
        return;
    const std::size_t last = lines_.size() - 1;
    // Rows past the end are clamped to the oldest line. They are stored as arrival indices, so the
    // selection stays on its lines when appendLines pushes them down.
    anchor_ = arrivalOf(std::min(anchor, last));
    cursor_ = arrivalOf(std::min(cursor, last));
    selectionChanged();
}

void MonitorView::selectAll() {
    if (lines_.empty())
        return;
    // Anchored at the oldest line, so Shift+arrows then work from the newest one.
    selectRows(lines_.size() - 1, 0);
}

void MonitorView::clearSelection() {
    if (anchor_ == kNone)
        return;
    // The cursor is kept, so the keyboard goes on from the same line.
    anchor_ = kNone;
    selectionChanged();
}

std::optional<std::size_t> MonitorView::cursorRow() const {
    if (cursor_ == kNone)
        return std::nullopt;
    return rowOf(cursor_);
}

void MonitorView::setCursorRow(std::size_t row) {
    if (lines_.empty())
        return;
    cursor_ = arrivalOf(std::min(row, lines_.size() - 1));
    // The anchor is cleared, so a later Shift+key or shift-click extends from this line.
    anchor_ = kNone;
    scrollToRow(rowOf(cursor_));
    selectionChanged();
}

QString MonitorView::selectedText() const {
    const auto rows = selectedRows();
    if (!rows)
        return {};
    QString joined;
    // The rows run top to bottom, which is newest first. Each line goes through shown(), so
    // control characters appear as symbols.
    for (std::size_t row = rows->first; row <= rows->second; ++row) {
        if (row > rows->first)
            joined += QLatin1Char('\n');
        joined += shown(line(row));
    }
    return joined;
}

void MonitorView::copySelection() const {
    // The check is on the anchor, which is what a selection needs. With no selection, the
    // clipboard is left as it is.
    if (anchor_ != kNone)
        QGuiApplication::clipboard()->setText(selectedText());
}

void MonitorView::selectionChanged() {
    // The repaint shows the highlight. The accessible text event is built only while an assistive
    // tool listens, from what the text interface reports as selection 0.
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    QAccessibleTextInterface* text = self ? self->textInterface() : nullptr;
    if (!text)
        return;
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    QAccessibleTextSelectionEvent event(this, start, end);
    event.setCursorPosition(text->cursorPosition());
    QAccessible::updateAccessibility(&event);
}

void MonitorView::saveAsText() {
    if (!dialogs_ || lines_.empty())
        return;
    FileDialogOptions options;
    options.title = std::string(kProgramTitle) + " | Save as text...";
    options.proposedName = "monitor.txt";
    options.patterns = "Text (*.txt)|*.txt|All files (*)|*";
    const std::string path = dialogs_->saveFile(options);
    // An empty path means the dialog was cancelled.
    if (path.empty())
        return;
    // The file dialog leaves the question to the program, as for every file it saves.
    if (RegularFileSize(path).value_or(0) > 0 &&
        dialogs_->askYesNo("File exist! Overwritten?", Icon::Warning) != Answer::Yes)
        return;
    // This reserves the exact size: each line's bytes plus one newline.
    std::size_t bytes = 0;
    for (const LineRef& ref : lines_)
        bytes += ref.length + 1;
    std::string contents;
    contents.reserve(bytes);
    // Written as received, byte for byte: the file must show what the device sent.
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        contents.append(line(row));
        contents.push_back('\n');
    }
    // A failed save is reported through the same dialogs object, with the error's text.
    if (const SaveResult saved = SaveFile(path, contents); !saved)
        dialogs_->message("Can't save the file " + path + "!\n" + SaveErrorText(saved), Icon::Error);
}

// ---- mouse and keyboard ----

void MonitorView::mousePressEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    // The right button never reaches the base class. The menu itself comes from contextMenuEvent,
    // which then acts on the selection set here.
    if (event->button() == Qt::RightButton) {
        // The menu works on the line clicked, unless that is part of the selection.
        const auto row = rowAt(y);
        const auto rows = selectedRows();
        // A click below the last line gives no row and leaves the selection as it is.
        if (row && !(rows && *row >= rows->first && *row <= rows->second))
            selectRows(*row, *row);
        return;
    }
    if (event->button() != Qt::LeftButton || lines_.empty()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // nearestRow clamps, so a left click below the last line picks the oldest line.
    const std::size_t row = nearestRow(y);
    // Shift-click extends from the anchor, or from the cursor when only a cursor is left (after
    // setCursorRow or Escape).
    if ((event->modifiers() & Qt::ShiftModifier) && cursor_ != kNone)
        selectRows(rowOf(anchor_ == kNone ? cursor_ : anchor_), row);
    else
        selectRows(row, row);
    // The flag lets mouseMoveEvent extend the selection until the left button is released.
    dragging_ = true;
}

void MonitorView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton) || lines_.empty()) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const int y = event->position().toPoint().y();
    // Dragging past an edge scrolls on, a line per move.
    if (y < 0 || y >= viewport()->height()) {
        // The range is synced first, so the bar is not held at a stale maximum while the drag
        // scrolls.
        syncScrollRange();
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (y < 0 ? -1 : 1));
    }
    // y is clamped to the last pixel row, so dragging below the view picks the bottom row. Above
    // the view, nearestRow takes the first row in view.
    const std::size_t row = nearestRow(std::min(y, viewport()->height() - 1));
    // selectRows runs only when the row changes, which spares a repaint and an accessibility event
    // on each move.
    if (cursor_ == kNone || row != rowOf(cursor_))
        selectRows(anchor_ == kNone ? row : rowOf(anchor_), row);
}

void MonitorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void MonitorView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the cursor line's frame shows the focus
}

void MonitorView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MonitorView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is parented to the view and deletes itself on close. popup does not block.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("monitorMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    NameMenu(*menu, accessibleName());
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("monitorCopy"));
    // The shortcuts also work without the menu, through keyPressEvent.
    copy->setShortcut(QKeySequence::Copy);
    // Each action is enabled from the state at the moment the menu opens.
    copy->setEnabled(anchor_ != kNone);
    connect(copy, &QAction::triggered, this, &MonitorView::copySelection);
    QAction* all = menu->addAction(QStringLiteral("Select All"));
    all->setObjectName(QStringLiteral("monitorSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.empty());
    connect(all, &QAction::triggered, this, &MonitorView::selectAll);
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save as text..."));
    save->setObjectName(QStringLiteral("monitorSaveAsText"));
    save->setEnabled(!lines_.empty() && dialogs_ != nullptr);
    connect(save, &QAction::triggered, this, &MonitorView::saveAsText);
    menu->popup(event->globalPos());
}

void MonitorView::keyPressEvent(QKeyEvent* event) {
    // Page and End keys must work on the real range, not on a deferred one.
    syncScrollRange();
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Escape is taken only when there is a selection; otherwise it goes on to the base class.
    if (event->key() == Qt::Key_Escape && anchor_ != kNone) {
        clearSelection();
        return;
    }
    if (moveCursor(event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

bool MonitorView::moveCursor(QKeyEvent* event) {
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // Until a line is picked, the plain keys scroll as in any view.
    if (lines_.empty() || (cursor_ == kNone && !extend))
        return false;
    const std::size_t last = lines_.size() - 1;
    // pageStep is the number of whole visible rows set by updateScrollBars; the max keeps it at
    // least 1.
    const auto page = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    const bool fresh = cursor_ == kNone;
    const std::size_t from =
        fresh ? std::min(static_cast<std::size_t>(verticalScrollBar()->value()), last) : rowOf(cursor_);
    std::size_t to = from;
    switch (event->key()) {
    case Qt::Key_Up:
        // The test keeps the unsigned row from wrapping at 0.
        to = from > 0 ? from - 1 : 0;
        break;
    case Qt::Key_Down:
        to = std::min(from + 1, last);
        break;
    case Qt::Key_PageUp:
        to = from > page ? from - page : 0;
        break;
    case Qt::Key_PageDown:
        to = std::min(from + page, last);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = last;
        break;
    default:
        return false;
    }
    // The first Shift+arrow picks the top line in view; the next ones extend from it.
    if (fresh)
        to = from;
    if (extend)
        selectRows(anchor_ == kNone ? from : rowOf(anchor_), to);
    else
        selectRows(to, to);
    // The cursor line is kept in view.
    scrollToRow(to);
    return true;
}

} // namespace vantor
