#pragma once
// The communication monitor: a read-only list of plain-text lines, newest on top.
//
// It never trims and may be fed a thousand lines a second, so it must stay cheap at
// any length and any rate: lines are packed into large text chunks with a small index
// entry each, a new line costs O(1) whatever the count, painting touches only the
// visible rows, and plain ASCII rows (nearly all of them) are drawn from a glyph table
// instead of going through the full text shaper.
//
// Lines are selected whole (click, shift-click, drag, Shift+arrows, Ctrl+A) and copied
// as shown, newest first (Ctrl+C or the context menu, which also saves them as a text
// file). The selection is held by the lines, not by their rows, so it stays on them
// while new lines push them down. Tools from outside read the view through
// MonitorAccessible.

#include <QAbstractScrollArea>
#include <QRawFont>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

class Dialogs;

// Lines in arrival order, packed back to back: collecting one costs no allocation of
// its own.
class LineBatch {
public:
    void add(std::string_view line);
    bool empty() const { return lengths_.empty(); }
    std::size_t size() const { return lengths_.size(); }
    void clear();
    void swap(LineBatch& other) noexcept;
    template <class F> void forEach(F&& visit) const {
        std::size_t offset = 0;
        for (const uint32_t length : lengths_) {
            visit(std::string_view(text_).substr(offset, length));
            offset += length;
        }
    }

private:
    std::string text_;
    std::vector<uint32_t> lengths_;
};

class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MonitorView(QWidget* parent = nullptr);

    // GUI thread. Adds `lines` (in arrival order) on top of the view in one step.
    void appendLines(const LineBatch& lines);

    std::size_t lineCount() const { return lines_.size(); }
    // Line `row` as received: row 0 is the newest.
    std::string_view line(std::size_t row) const;
    // A line as shown: a control character (a device sends some in its chip block) is
    // a visible symbol, as a terminal shows it, instead of a missing-glyph box or
    // nothing: its control picture (U+2402 for 0x02) where the font has those, else
    // caret notation (^B). What is copied and what assistive tools read is this text;
    // a saved file keeps the bytes.
    QString shown(std::string_view line) const;
    // Every line as shown, joined by '\n'.
    QString text() const;

    // The selected rows, first <= last; nullopt when nothing is selected.
    std::optional<std::pair<std::size_t, std::size_t>> selectedRows() const;
    // Selects rows `anchor` to `cursor` (either order) and puts the cursor on `cursor`.
    void selectRows(std::size_t anchor, std::size_t cursor);
    void selectAll();
    void clearSelection();
    // The row the keyboard works from; nullopt before the user picked one.
    std::optional<std::size_t> cursorRow() const;
    // Puts the cursor on `row` and selects nothing.
    void setCursorRow(std::size_t row);
    // The selected lines as shown, joined by '\n' (empty without a selection).
    QString selectedText() const;
    // Puts the selected lines on the clipboard; nothing happens without a selection.
    void copySelection() const;

    // Where "Save as text..." asks for the file and reports a failure; without
    // dialogs the menu offers no saving.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    // Asks for a file and writes every line as shown, one per line.
    void saveAsText();

    // Geometry in viewport coordinates.
    int lineHeight() const;
    int textLeft() const;
    int rowTop(std::size_t row) const;
    // The row drawn at height `y`; nullopt below the last line or above the view.
    std::optional<std::size_t> rowAt(int y) const;
    // Scrolls the least needed to show `row` whole.
    void scrollToRow(std::size_t row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::string_view stored(std::size_t arrivalIndex) const;
    // Rows count from the newest line, arrival indices from the oldest.
    std::size_t arrivalOf(std::size_t row) const { return lines_.size() - 1 - row; }
    std::size_t rowOf(std::size_t arrival) const { return lines_.size() - 1 - arrival; }
    // The row under `y`, clamped to the lines there are (the view must hold some).
    std::size_t nearestRow(int y) const;
    // Moves the cursor for a navigation key; false when `event` is none.
    bool moveCursor(QKeyEvent* event);
    void selectionChanged();
    void announceLines(const LineBatch& lines);
    void storeLine(std::string_view text);
    void updateScrollBars(bool mayDefer);
    void syncScrollRange();
    void measureFont();
    double textWidth(std::string_view text) const;
    bool drawAscii(QPainter& painter, std::string_view text, double x, double baseline, double right);

    std::vector<std::string> chunks_; // line texts back to back, each chunk allocated once
    std::vector<LineRef> lines_;      // in arrival order
    double widest_ = 0;               // the widest line, in pixels

    // Printable ASCII: glyph and advance of each character in the widget's font.
    QRawFont rawFont_;
    // Whether the font draws U+2400 to U+2421; worked out on first need, not at start.
    bool controlPictures() const;
    mutable std::optional<bool> controlPictures_;
    std::array<quint32, 128> glyph_{};
    std::array<double, 128> advance_{};
    std::vector<quint32> glyphRow_; // reused by every painted row
    std::vector<QPointF> positionRow_;

    // Arrival indices of the line the selection started from and of the cursor line;
    // kNone when there is none. Without an anchor nothing is selected.
    std::size_t anchor_ = kNone;
    std::size_t cursor_ = kNone;
    bool dragging_ = false;
    Dialogs* dialogs_ = nullptr;

    // The scroll range lags behind while that changes nothing on screen; it is brought
    // up to date before the user scrolls and within a second in any case.
    bool rangeStale_ = false;
    QTimer rangeTimer_;
};

} // namespace vantor
