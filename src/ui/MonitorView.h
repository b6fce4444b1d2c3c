#pragma once
// The communication monitor: a read-only list of plain-text lines, newest on top.
//
// It never trims, so it must stay cheap at any length: lines are packed into large
// text chunks with a small index entry each, a new line costs O(1) whatever the count,
// and painting touches only the visible rows (drawn from the newest end backwards).

#include <QAbstractScrollArea>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MonitorView(QWidget* parent = nullptr);

    // GUI thread. Adds `lines` (in arrival order) on top of the view in one step.
    void appendLines(const std::vector<std::string>& lines);

    std::size_t lineCount() const { return lines_.size(); }
    // Line `row` as shown: row 0 is the newest.
    std::string_view line(std::size_t row) const;
    // Every line as shown, joined by '\n'.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
    };
    std::string_view stored(std::size_t arrivalIndex) const;
    void storeLine(std::string_view text);
    void updateScrollBars();
    void noteWidth(int width);

    std::vector<std::string> chunks_; // line texts back to back, each chunk allocated once
    std::vector<LineRef> lines_;      // in arrival order
    std::size_t longestBytes_ = 0;    // the longest line so far, measured on arrival
    int widest_ = 0;                  // widest line measured, in pixels
    bool widthUpdatePending_ = false;
};

} // namespace vantor
