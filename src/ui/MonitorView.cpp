#include "ui/MonitorView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace vantor {

namespace {

// Big enough that a chunk holds a few thousand lines, small enough to waste little.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kMargin = 4;

int ClampToInt(std::size_t value) {
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

MonitorView::MonitorView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    updateScrollBars();
}

std::string_view MonitorView::stored(std::size_t arrivalIndex) const {
    const LineRef& ref = lines_[arrivalIndex];
    return std::string_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
}

std::string_view MonitorView::line(std::size_t row) const {
    if (row >= lines_.size())
        return {};
    return stored(lines_.size() - 1 - row);
}

QString MonitorView::text() const {
    QString all;
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        if (row > 0)
            all += QLatin1Char('\n');
        all += ToQString(line(row));
    }
    return all;
}

void MonitorView::storeLine(std::string_view text) {
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
        chunks_.emplace_back();
        // Reserved once and never grown, so earlier lines never move.
        chunks_.back().reserve(std::max(kChunkBytes, text.size()));
    }
    std::string& chunk = chunks_.back();
    lines_.push_back(LineRef{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                             static_cast<uint32_t>(text.size())});
    chunk.append(text);
}

void MonitorView::appendLines(const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atTop = bar->value() == 0;
    for (const std::string& text : lines) {
        storeLine(text);
        // Measuring every line would cost more than everything else together; a new
        // longest line is rare and nearly always the widest. Painting corrects the rest.
        if (text.size() > longestBytes_) {
            longestBytes_ = text.size();
            widest_ = std::max(widest_, fontMetrics().horizontalAdvance(ToQString(text)));
        }
    }
    updateScrollBars();
    // A reader who scrolled down keeps his lines in place; at the top he sees the news.
    if (!atTop)
        bar->setValue(bar->value() + ClampToInt(lines.size()));
    viewport()->update();
}

void MonitorView::updateScrollBars() {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const int visibleRows = std::max(1, viewport()->height() / lineHeight);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(visibleRows);
    vertical->setRange(0, std::max(0, ClampToInt(lines_.size()) - visibleRows));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setRange(0, std::max(0, widest_ + 2 * kMargin - viewport()->width()));
}

void MonitorView::noteWidth(int width) {
    if (width <= widest_)
        return;
    widest_ = width;
    // Changing the scroll range may show a scroll bar and resize the viewport: not
    // from inside a paint.
    if (!widthUpdatePending_) {
        widthUpdatePending_ = true;
        QTimer::singleShot(0, this, [this] {
            widthUpdatePending_ = false;
            updateScrollBars();
        });
    }
}

void MonitorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = std::max(1, metrics.lineSpacing());
    const QRect area = event->rect();
    const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
    const int x = kMargin - horizontalScrollBar()->value();
    const std::size_t firstRow = first + static_cast<std::size_t>(std::max(0, area.top() / lineHeight));
    for (std::size_t row = firstRow; row < lines_.size(); ++row) {
        const int top = static_cast<int>(row - first) * lineHeight;
        if (top > area.bottom())
            break;
        const QString text = ToQString(line(row));
        // Plain drawText: device text is never interpreted as markup.
        painter.drawText(x, top + metrics.ascent(), text);
        noteWidth(metrics.horizontalAdvance(text));
    }
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widest_ = 0;
        longestBytes_ = 0;
        updateScrollBars();
        viewport()->update();
    }
}

} // namespace vantor
