/*
 * Gives assistive tools the monitor as one text: its lines newest first, joined by line breaks,
 * with offsets counted in UTF-16 units. ends_ holds a running sum of line lengths in arrival order
 * (oldest first) and is extended on each query, so a new line only appends one sum; a row, where 0
 * is the newest line, maps to arrival size - 1 - row. Offsets reach rows by binary search over the
 * sums, and only the rows a request touches are turned into text. Words and sentences are looked
 * up inside one line, while selection and cursor snap to whole rows of the view.
 */
#include "ui/MonitorAccessible.h"

#include "ui/MonitorView.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace vantor {

namespace {

// Clamps to 0..INT_MAX for Qt's int-based interface: a negative value comes out as 0.
int ToInt(qint64 value) { return static_cast<int>(std::clamp<qint64>(value, 0, INT_MAX)); }

// Characters (UTF-16 units, as every text offset counts) of a stored line as `monitor`
// shows it.
qint64 Length(const MonitorView& monitor, std::string_view text) {
    // When every byte is printable ASCII, bytes and UTF-16 units agree and the conversion through
    // shown() is skipped; a line holding a tab byte is measured through shown().
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 0x20 && code < 0x7F;
    });
    return plain ? static_cast<qint64>(text.size()) : monitor.shown(text).size();
}

// Returning nullptr for any other object leaves it to Qt's other factories and its own interfaces.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MonitorView*>(object))
        return new MonitorAccessible(view);
    return nullptr;
}

} // namespace

MonitorAccessible::MonitorAccessible(MonitorView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void MonitorAccessible::install() {
    // A function-local static is initialized once, so only the first call installs the factory.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

MonitorView* MonitorAccessible::view() const { return static_cast<MonitorView*>(widget()); }

void* MonitorAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MonitorAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString MonitorAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value)
        return view()->text();
    return QAccessibleWidget::text(kind);
}

// ---- the offset index ----

void MonitorAccessible::index() const {
    const MonitorView& monitor = *view();
    const std::size_t count = monitor.lineCount();
    if (ends_.size() > count)
        ends_.clear(); // cannot happen while lines only arrive; stay correct anyway
    ends_.reserve(count);
    for (std::size_t i = ends_.size(); i < count; ++i) {
        const qint64 before = i == 0 ? 0 : ends_[i - 1];
        // Arrival i is view line count - 1 - i, as the view numbers lines from the newest.
        // Example: "ab" arrives, then "cde": ends_ = [3, 7], each length plus one for its break.
        ends_.push_back(before + Length(monitor, monitor.line(count - 1 - i)) + 1);
    }
}

qint64 MonitorAccessible::total() const {
    index();
    // The oldest line ends the text with no break after it, hence the - 1: ends_ = [3, 7] gives 6,
    // for cde, a break, ab.
    return ends_.empty() ? 0 : ends_.back() - 1;
}

qint64 MonitorAccessible::rowStart(std::size_t row) const {
    index();
    if (row >= ends_.size())
        return total();
    const std::size_t arrival = ends_.size() - 1 - row;
    // The characters of all newer lines with their breaks: row 1 of the example starts at 7 - 3 =
    // 4, row 0 at 7 - 7 = 0.
    return ends_.back() - ends_[arrival];
}

qint64 MonitorAccessible::rowLength(std::size_t row) const {
    index();
    if (row >= ends_.size())
        return 0;
    const std::size_t arrival = ends_.size() - 1 - row;
    // Row 0 of the example: 7 - 3 - 1 = 3; row 1: 3 - 0 - 1 = 2.
    return ends_[arrival] - (arrival == 0 ? 0 : ends_[arrival - 1]) - 1;
}

std::size_t MonitorAccessible::rowAtOffset(qint64 offset) const {
    index();
    if (ends_.empty())
        return 0;
    // Counting back from the end turns a newest-first offset into a position among the arrival
    // sums. Offset 3 (the break after cde) gives 4, found at ends_[1], row 0; offset 4 gives 3,
    // found at ends_[0], row 1.
    const qint64 fromEnd = ends_.back() - std::clamp<qint64>(offset, 0, total());
    const auto found = std::lower_bound(ends_.begin(), ends_.end(), fromEnd);
    // A search that finds no sum at or above fromEnd is held to the last arrival, which is row 0.
    const auto arrival = static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(found - ends_.begin(), static_cast<std::ptrdiff_t>(ends_.size()) - 1));
    return ends_.size() - 1 - arrival;
}

QString MonitorAccessible::rowText(std::size_t row) const { return view()->shown(view()->line(row)); }

// ---- text ----

int MonitorAccessible::characterCount() const { return ToInt(total()); }

QString MonitorAccessible::text(int startOffset, int endOffset) const {
    const qint64 count = total();
    const qint64 start = std::clamp<qint64>(startOffset, 0, count);
    const qint64 end = std::clamp<qint64>(endOffset, start, count);
    if (start == end)
        return {};
    // Only the rows the range touches are turned into text.
    const std::size_t first = rowAtOffset(start);
    // end - 1 is the last character wanted, so a range that stops right at a row's start does not
    // pull that row in.
    const std::size_t last = rowAtOffset(end - 1);
    QString joined;
    for (std::size_t row = first; row <= last; ++row) {
        if (row > first)
            joined += QLatin1Char('\n');
        joined += rowText(row);
    }
    if (last + 1 < view()->lineCount())
        joined += QLatin1Char('\n'); // the range may end on the last row's line break
    // Example: text(2, 5) joins rows 0 and 1 into cde, a break, ab, with base 0, and returns e,
    // the break, a.
    const qint64 base = rowStart(first);
    return joined.mid(start - base, end - start);
}

QString MonitorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
    *startOffset = *endOffset = -1;
    const qint64 count = total();
    if (offset < 0 || offset > count || count == 0)
        return {};
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = ToInt(count);
        return text(0, *endOffset);
    }
    const std::size_t row = rowAtOffset(offset);
    const qint64 lineStart = rowStart(row);
    // The row's break is included except on the final row, which has none: offset 1 gives 0..4
    // (cde and its break), offset 5 gives 4..6.
    const qint64 lineEnd = lineStart + rowLength(row) + (row + 1 < view()->lineCount() ? 1 : 0);
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary) {
        *startOffset = ToInt(lineStart);
        *endOffset = ToInt(lineEnd);
        return text(*startOffset, *endOffset);
    }
    // Characters, words and sentences never cross a line: look only at this one.
    const QString line = text(ToInt(lineStart), ToInt(lineEnd));
    const QTextBoundaryFinder::BoundaryType type =
        boundaryType == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                    : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder boundary(type, line);
    boundary.setPosition(static_cast<qsizetype>(offset - lineStart));
    const auto ends = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    if (type != QTextBoundaryFinder::Grapheme) {
        // Steps back past boundaries that are neither the start nor the end of an item, stopping
        // at the line's start. Example: offset 1 in the line cde ab stops at 0, and the forward
        // search below stops at 3, giving cde.
        while (!(boundary.boundaryReasons() & ends) && boundary.toPreviousBoundary() > 0) {
        }
    } else if (!boundary.isAtBoundary()) {
        boundary.toPreviousBoundary();
    }
    const qsizetype from = std::max<qsizetype>(0, boundary.position());
    qsizetype to = boundary.toNextBoundary();
    if (type != QTextBoundaryFinder::Grapheme) {
        while (to >= 0 && to < line.size() && !(boundary.boundaryReasons() & ends))
            to = boundary.toNextBoundary();
    }
    if (to < 0)
        to = line.size();
    *startOffset = ToInt(lineStart + from);
    *endOffset = ToInt(lineStart + to);
    return line.mid(from, to - from);
}

QString MonitorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    int start = -1;
    int end = -1;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    // Nothing before an item that starts the text, or when none was found (start -1); otherwise
    // the item holding the character just before it.
    if (start <= 0)
        return {};
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    int start = -1;
    int end = -1;
    textAtOffset(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = -1;
    // Nothing after an item that reaches the end of the text, or when none was found.
    if (end < 0 || end >= characterCount())
        return {};
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QString MonitorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: one run without attributes.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- selection and cursor: whole lines ----

int MonitorAccessible::selectionCount() const { return view()->selectedRows() ? 1 : 0; }

void MonitorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // The view selects one row range, so there is at most one text selection: from the first row's
    // start to the end of the second row's text, its break left out.
    const auto rows = view()->selectedRows();
    if (selectionIndex != 0 || !rows)
        return;
    *startOffset = ToInt(rowStart(rows->first));
    *endOffset = ToInt(rowStart(rows->second) + rowLength(rows->second));
}

void MonitorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0 || view()->lineCount() == 0)
        return;
    const int from = std::min(startOffset, endOffset);
    const int to = std::max(startOffset, endOffset);
    // Any offsets select whole rows. The end is exclusive, so (0, 4), cde and its break, selects
    // row 0 only; max keeps an empty range on the row of from.
    view()->selectRows(rowAtOffset(from), rowAtOffset(std::max(from, to - 1)));
}

void MonitorAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void MonitorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->clearSelection();
}

int MonitorAccessible::cursorPosition() const {
    const auto row = view()->cursorRow();
    // The offset is the start of the cursor row, or 0 when there is none.
    return row ? ToInt(rowStart(*row)) : 0;
}

void MonitorAccessible::setCursorPosition(int position) {
    if (view()->lineCount() > 0)
        view()->setCursorRow(rowAtOffset(position));
}

// ---- geometry ----

QRect MonitorAccessible::characterRect(int offset) const {
    const MonitorView& monitor = *view();
    if (offset < 0 || offset >= characterCount())
        return {};
    const std::size_t row = rowAtOffset(offset);
    const QString line = rowText(row);
    const auto column = static_cast<qsizetype>(offset - rowStart(row));
    const QFontMetricsF metrics(monitor.font());
    const double left = monitor.textLeft() + metrics.horizontalAdvance(line.left(column));
    // At a line break (column equal to the line's length) there is no glyph, so the average
    // character width is used; max(1, ...) keeps the box at least one pixel wide.
    const double width =
        column < line.size() ? metrics.horizontalAdvance(line.mid(column, 1)) : metrics.averageCharWidth();
    const QRect local(static_cast<int>(left), monitor.rowTop(row), std::max(1, static_cast<int>(width)),
                      monitor.lineHeight());
    // Rows are placed in viewport coordinates, while the result is in screen coordinates, hence
    // the map to global.
    return QRect(monitor.viewport()->mapToGlobal(local.topLeft()), local.size());
}

int MonitorAccessible::offsetAtPoint(const QPoint& point) const {
    const MonitorView& monitor = *view();
    const QPoint local = monitor.viewport()->mapFromGlobal(point);
    if (!monitor.viewport()->rect().contains(local))
        return -1;
    const auto row = monitor.rowAt(local.y());
    if (!row)
        return -1;
    const QString line = rowText(*row);
    const QFontMetricsF metrics(monitor.font());
    double x = monitor.textLeft();
    qsizetype column = 0;
    // Adds each character's advance until the point falls inside one; a point past the text of the
    // row yields the offset of its line break.
    while (column < line.size()) {
        const double advance = metrics.horizontalAdvance(line.at(column));
        if (local.x() < x + advance)
            break;
        x += advance;
        ++column;
    }
    return ToInt(rowStart(*row) + column);
}

void MonitorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    (void)endIndex;
    // Scrolls only to the row holding the start; the end offset is not used.
    if (view()->lineCount() > 0)
        view()->scrollToRow(rowAtOffset(startIndex));
}

} // namespace vantor
