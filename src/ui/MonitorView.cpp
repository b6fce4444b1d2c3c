/*
 * Stores and draws the monitor lines. storeLine packs each line's bytes into chunks of fixed
 * capacity and records a chunk, offset and length entry in arrival order; line() maps a row,
 * counted from the newest, back to its entry. appendLines stores a batch, tracks the widest line
 * for the horizontal range, and either shows the news at the top or shifts the scroll value to
 * keep the reader's rows in place. Scroll-range changes that would not move the handle are
 * deferred behind a timer. paintEvent draws only the rows in the damaged area, through the glyph
 * table that measureFont fills, or through drawText on shown() for other bytes.
 */
#include "ui/MonitorView.h"

#include "app/FileIo.h"
#include "app/ProgramSettings.h"
#include "app/Views.h"
#include "ui/MonitorAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vantor {

namespace {

// Big enough that a chunk holds a few thousand lines, small enough to waste little.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Padding in pixels left of the text, and on each side in the content width.
constexpr int kMargin = 4;
// The longest time a deferred scroll range may stay stale.
constexpr int kMaxRangeLagMs = 1000;

int ClampToInt(std::size_t value) {
    // Counts go to Qt's int APIs; anything larger saturates at INT_MAX.
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Space to tilde: only these bytes use the glyph table.
bool Printable(unsigned char code) { return code >= 0x20 && code < 0x7F; }

// This takes char32_t so that values from QChar above 0x7F are never treated as control
// characters.
bool Control(char32_t code) { return code < 0x20 || code == 0x7F; }

// The control picture of `code`: U+2400 to U+241F for 0x00 to 0x1F, U+2421 for DEL.
char32_t Picture(char32_t code) { return code == 0x7F ? 0x2421 : 0x2400 + code; }

// Where the handle of `bar` would be drawn with `maximum` as its range's end.
QRect HandleRect(const QScrollBar& bar, int maximum) {
    // This copies the bar's current state with only the maximum replaced, so two calls differ only
    // by the range.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = maximum;
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
}

} // namespace

void LineBatch::add(std::string_view line) {
    text_.append(line);
    // The text goes back to back in text_; lengths_ marks the boundaries that forEach walks.
    lengths_.push_back(static_cast<uint32_t>(line.size()));
}

void LineBatch::clear() {
    text_.clear();
    lengths_.clear();
}

// Swapping the buffers lets both batches keep their capacity.
void LineBatch::swap(LineBatch& other) noexcept {
    text_.swap(other.text_);
    lengths_.swap(other.lengths_);
}

MonitorView::MonitorView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    // The filter brings a deferred range up to date before the user works the bar; see
    // eventFilter.
    verticalScrollBar()->installEventFilter(this);
    rangeTimer_.setSingleShot(true);
    rangeTimer_.setInterval(kMaxRangeLagMs);
    connect(&rangeTimer_, &QTimer::timeout, this, &MonitorView::syncScrollRange);
    measureFont();
    // This sets the starting page steps and ranges with no lines yet.
    updateScrollBars(false);
    MonitorAccessible::install();
}

void MonitorView::measureFont() {
    rawFont_ = QRawFont::fromFont(font());
    // Reset so the next control character checks the new font.
    controlPictures_.reset(); // asked of the font when a control character first shows
    QString printable;
    for (int c = 0x20; c < 0x7F; ++c)
        printable += QChar(c);
    const QList<quint32> glyphs = rawFont_.glyphIndexesForString(printable);
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
    glyph_.fill(0);
    advance_.fill(0);
    // When the raw font cannot map every printable character, glyph_ stays 0, so drawAscii
    // declines every row and painting uses drawText. Advances are still measured, for textWidth.
    if (glyphs.size() != printable.size() || advances.size() != printable.size()) {
        // Without the font's own glyphs each character is measured on its own, which
        // shapes it: a hundred of those are a noticeable part of the window's start.
        const QFontMetricsF metrics(font());
        for (int c = 0x20; c < 0x7F; ++c)
            advance_[static_cast<std::size_t>(c)] = metrics.horizontalAdvance(QChar(c));
        return;
    }
    for (int i = 0; i < printable.size(); ++i) {
        const auto c = static_cast<std::size_t>(0x20 + i);
        glyph_[c] = glyphs[i];
        advance_[c] = advances[i].x();
    }
}

double MonitorView::textWidth(std::string_view text) const {
    double width = 0;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // Any other byte, such as a control character or part of a UTF-8 sequence, means the whole
        // line is measured as shown, with its control pictures or caret pairs.
        if (!Printable(code))
            return QFontMetricsF(font()).horizontalAdvance(shown(text));
        width += advance_[code];
    }
    return width;
}

std::string_view MonitorView::stored(std::size_t arrivalIndex) const {
    const LineRef& ref = lines_[arrivalIndex];
    return std::string_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
}

std::string_view MonitorView::line(std::size_t row) const {
    if (row >= lines_.size())
        return {};
    // Row 0 is the last arrival. Example: with 5 lines, row 0 maps to index 4 and row 4 to index
    // 0. A row past the end gives an empty view.
    return stored(lines_.size() - 1 - row);
}

bool MonitorView::controlPictures() const {
    if (!controlPictures_) {
        const QFontMetricsF metrics(font());
        bool all = true;
        // This checks the 33 control codes, 0x00 to 0x1F and 0x7F, and stops at the first missing
        // picture. One gap switches every line to caret notation.
        for (char32_t code = 0; code < 0x80 && all; ++code)
            all = !Control(code) || metrics.inFontUcs4(Picture(code));
        controlPictures_ = all;
    }
    return *controlPictures_;
}

QString MonitorView::shown(std::string_view line) const {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // A line with no control character is returned as decoded.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return Control(c.unicode()); }))
        return text;
    QString visible;
    visible.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Control codes all lie below 0x80, so surrogate halves pass through unchanged. Caret
        // example: 0x02 ^ 0x40 is 0x42, 'B'; DEL 0x7F ^ 0x40 is 0x3F, '?'.
        if (!Control(c.unicode()))
            visible += c;
        else if (controlPictures())
            visible += QChar(static_cast<char16_t>(Picture(c.unicode())));
        else
            visible += QLatin1Char('^') + QChar(static_cast<char16_t>(c.unicode() ^ 0x40));
    }
    return visible;
}

QString MonitorView::text() const {
    QString all;
    // Newest first, as in the view.
    for (std::size_t row = 0; row < lines_.size(); ++row) {
        if (row > 0)
            all += QLatin1Char('\n');
        all += shown(line(row));
    }
    return all;
}

void MonitorView::storeLine(std::string_view text) {
    // A new chunk starts when the rest of the last one cannot hold the line, and the leftover
    // space stays unused. A line longer than kChunkBytes gets a chunk of exactly its own size.
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
        chunks_.emplace_back();
        // Reserved once and never grown, so earlier lines never move.
        chunks_.back().reserve(std::max(kChunkBytes, text.size()));
    }
    std::string& chunk = chunks_.back();
    // The offset is the chunk size before the append.
    lines_.push_back(LineRef{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()),
                             static_cast<uint32_t>(text.size())});
    chunk.append(text);
}

void MonitorView::appendLines(const LineBatch& lines) {
    if (lines.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // This is read before storing, because the range changes with the new lines.
    const bool atTop = bar->value() == 0;
    lines.forEach([this](std::string_view text) {
        storeLine(text);
        // widest_ only grows here; changeEvent recomputes it when the font changes.
        widest_ = std::max(widest_, textWidth(text));
    });
    if (atTop) {
        // At the top the value stays 0 however the range changes, so the range update may be
        // deferred.
        updateScrollBars(true);
        viewport()->update();
    } else {
        // A reader who scrolled down keeps his lines in place, so the rows he sees stay
        // as they are and only the scroll bar moves; at the top he sees the news.
        updateScrollBars(false);
        // With valueChanged blocked, the viewport is not scrolled, and the new value puts the same
        // lines on the same rows. Example: value 10 plus 3 new lines gives 13. The range was
        // updated just before, so the bar can take the new value.
        const QSignalBlocker quiet(bar);
        bar->setValue(bar->value() + ClampToInt(lines.size()));
    }
    announceLines(lines);
}

void MonitorView::announceLines(const LineBatch& lines) {
    // Only a listening tool pays for the inserted text.
    if (!QAccessible::isActive())
        return;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    // prepend reverses the arrival order, so the text reads newest first, as it appears at offset
    // 0.
    lines.forEach([this, &texts](std::string_view text) { texts.prepend(shown(text)); });
    QString inserted = texts.join(QLatin1Char('\n'));
    // When older lines exist, a newline separates the inserted text from them.
    if (lines_.size() > lines.size())
        inserted += QLatin1Char('\n');
    QAccessibleTextInsertEvent event(this, 0, inserted);
    QAccessible::updateAccessibility(&event);
}

// ---- geometry ----

int MonitorView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int MonitorView::textLeft() const { return kMargin - horizontalScrollBar()->value(); }

int MonitorView::rowTop(std::size_t row) const {
    const auto first = static_cast<long long>(verticalScrollBar()->value());
    // long long keeps the product from overflowing before the clamp to int. Example: value 100,
    // row 90 and line height 15 give -150.
    const long long top = (static_cast<long long>(std::min<std::size_t>(row, INT_MAX)) - first) * lineHeight();
    return static_cast<int>(std::clamp<long long>(top, INT_MIN, INT_MAX));
}

std::optional<std::size_t> MonitorView::rowAt(int y) const {
    if (y < 0)
        return std::nullopt;
    const std::size_t row =
        static_cast<std::size_t>(verticalScrollBar()->value()) + static_cast<std::size_t>(y / lineHeight());
    if (row >= lines_.size())
        return std::nullopt;
    return row;
}

std::size_t MonitorView::nearestRow(int y) const {
    const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
    const std::size_t below = y < 0 ? 0 : static_cast<std::size_t>(y / lineHeight());
    // The view must hold lines, or size() - 1 wraps around.
    return std::min(first + below, lines_.size() - 1);
}

void MonitorView::scrollToRow(std::size_t row) {
    syncScrollRange();
    QScrollBar* bar = verticalScrollBar();
    const int target = ClampToInt(row);
    // The view scrolls up to put the row at the top, or down to make it the bottom row. Example:
    // pageStep 20, value 0, target 25 gives a value of 6.
    if (target < bar->value())
        bar->setValue(target);
    else if (target >= bar->value() + bar->pageStep())
        bar->setValue(target - bar->pageStep() + 1);
}

void MonitorView::updateScrollBars(bool mayDefer) {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    // Only whole rows count; a partly visible bottom row is not included.
    const int visibleRows = std::max(1, viewport()->height() / lineHeight);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(visibleRows);
    const int maximum = std::max(0, ClampToInt(lines_.size()) - visibleRows);
    // Repainting a scroll bar costs more than the rows: skip range changes that would
    // not move a pixel of it (on a long list, nearly all of them).
    const bool sameLook = vertical->maximum() > 0 && maximum > 0 &&
                          HandleRect(*vertical, maximum) == HandleRect(*vertical, vertical->maximum());
    if (mayDefer && sameLook) {
        rangeStale_ = true;
        // A running timer is not restarted, so the lag never exceeds kMaxRangeLagMs from the first
        // deferral.
        if (!rangeTimer_.isActive())
            rangeTimer_.start();
    } else {
        rangeStale_ = false;
        rangeTimer_.stop();
        vertical->setRange(0, maximum);
    }
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    const int contentWidth = static_cast<int>(std::ceil(widest_)) + 2 * kMargin;
    // The range is the widest line plus both margins, less the viewport width.
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
}

void MonitorView::syncScrollRange() {
    if (rangeStale_)
        updateScrollBars(false);
}

bool MonitorView::eventFilter(QObject* watched, QEvent* event) {
    // Whatever the user does with the scroll bar, it works on the real range.
    if (watched == verticalScrollBar()) {
        const QEvent::Type type = event->type();
        // Presses, wheel turns and keys on the bar sync the range before the bar handles them.
        if (type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress)
            syncScrollRange();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool MonitorView::drawAscii(QPainter& painter, std::string_view text, double x, double baseline, double right) {
    glyphRow_.clear();
    positionRow_.clear();
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // A refusal comes before anything is drawn, and the whole row goes to drawText instead.
        if (!Printable(code) || glyph_[code] == 0)
            return false;
        if (x > right)
            break; // the rest of a long line is out of sight
        const double advance = advance_[code];
        // Glyphs left of the viewport are skipped, but their advances still move x.
        if (x + advance >= 0) {
            glyphRow_.push_back(glyph_[code]);
            positionRow_.emplace_back(x, baseline);
        }
        x += advance;
    }
    if (glyphRow_.empty())
        return true;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setRawData(glyphRow_.data(), positionRow_.data(), static_cast<int>(glyphRow_.size()));
    // The glyph positions are absolute in the viewport, so the run is drawn at the origin.
    painter.drawGlyphRun(QPointF(0, 0), run);
    return true;
}

void MonitorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = std::max(1, metrics.lineSpacing());
    const QRect area = event->rect();
    const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
    const int x = kMargin - horizontalScrollBar()->value();
    // Painting starts at the first row the damaged area touches.
    const std::size_t firstRow = first + static_cast<std::size_t>(std::max(0, area.top() / lineHeight));
    const auto selected = selectedRows();
    // The focus frame is drawn only while the view has focus.
    const std::optional<std::size_t> cursor = hasFocus() ? cursorRow() : std::nullopt;
    for (std::size_t row = firstRow; row < lines_.size(); ++row) {
        const int top = static_cast<int>(row - first) * lineHeight;
        if (top > area.bottom())
            break;
        const QRect band(0, top, viewport()->width(), lineHeight);
        const bool marked = selected && row >= selected->first && row <= selected->second;
        if (marked) {
            painter.fillRect(band, palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        }
        const int baseline = top + metrics.ascent();
        const std::string_view text = line(row);
        // Either way the text is drawn as it is, never interpreted as markup.
        if (!drawAscii(painter, text, x, baseline, area.right()))
            painter.drawText(x, baseline, shown(text));
        if (marked)
            painter.setPen(palette().color(QPalette::Text));
        if (cursor == row) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = band;
            // The focus frame is told the colour behind it, which depends on whether the row is
            // highlighted.
            option.backgroundColor = palette().color(marked ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Page steps and ranges follow the new viewport size.
    updateScrollBars(false);
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        widest_ = 0;
        // Every stored line is measured again with the new advances, at a cost that grows with the
        // line count.
        for (std::size_t i = 0; i < lines_.size(); ++i)
            widest_ = std::max(widest_, textWidth(stored(i)));
        updateScrollBars(false);
        viewport()->update();
    }
}

} // namespace vantor
