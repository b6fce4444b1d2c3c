#pragma once
// The communication monitor: a read-only list of plain-text lines, newest on top.
//
// It never trims and may be fed a thousand lines a second, so it must stay cheap at
// any length and any rate: lines are packed into large text chunks with a small index
// entry each, a new line costs O(1) whatever the count, painting touches only the
// visible rows, and plain ASCII rows (nearly all of them) are drawn from a glyph table
// instead of going through the full text shaper.

#include <QAbstractScrollArea>
#include <QRawFont>
#include <QTimer>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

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
    // Line `row` as shown: row 0 is the newest.
    std::string_view line(std::size_t row) const;
    // Every line as shown, joined by '\n'.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
    };
    std::string_view stored(std::size_t arrivalIndex) const;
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
    std::array<quint32, 128> glyph_{};
    std::array<double, 128> advance_{};
    std::vector<quint32> glyphRow_;   // reused by every painted row
    std::vector<QPointF> positionRow_;

    // The scroll range lags behind while that changes nothing on screen; it is brought
    // up to date before the user scrolls and within a second in any case.
    bool rangeStale_ = false;
    QTimer rangeTimer_;
};

} // namespace vantor
