#pragma once
// What a screen reader (or any tool from outside) meets in the communication monitor:
// a read-only multi-line text whose text is the lines as shown, newest first, joined
// by line breaks, with the line selection as its text selection.
//
// Nothing of it exists until a tool asks: the offsets are worked out on demand, and
// the monitor pays nothing for them while no tool listens.

#include <QAccessibleWidget>

#include <cstddef>
#include <vector>

namespace vantor {

class MonitorView;

class MonitorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MonitorAccessible(MonitorView* view);

    // Makes Qt build this interface for every MonitorView; once per program.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface, in offsets into the shown text.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Where row `row` (0 = newest) starts in the shown text, and its length without
    // the line break.
    qint64 rowStart(std::size_t row) const;
    qint64 rowLength(std::size_t row) const;
    // The row that holds `offset` (a line break belongs to the row before it).
    std::size_t rowAtOffset(qint64 offset) const;

private:
    MonitorView* view() const;
    // Brings the index up to the lines the view holds now.
    void index() const;
    qint64 total() const;
    QString rowText(std::size_t row) const;

    // ends_[i]: characters of arrival lines 0..i, a line break after each. Lines only
    // ever arrive, so the index only grows and is never rebuilt.
    mutable std::vector<qint64> ends_;
};

} // namespace vantor
