#include "ui/MonitorView.h"

#include "app/FileIo.h"
#include "app/ProgramSettings.h"
#include "app/Views.h"
#include "ui/MonitorAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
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
constexpr int kMargin = 4;
constexpr int kMaxRangeLagMs = 1000;

int ClampToInt(std::size_t value) {
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool Printable(unsigned char code) {
    return code >= 0x20 && code < 0x7F;
}

// Where the handle of `bar` would be drawn with `maximum` as its range's end.
QRect HandleRect(const QScrollBar& bar, int maximum) {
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
    lengths_.push_back(static_cast<uint32_t>(line.size()));
}

void LineBatch::clear() {
    text_.clear();
    lengths_.clear();
}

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
    verticalScrollBar()->installEventFilter(this);
    rangeTimer_.setSingleShot(true);
    rangeTimer_.setInterval(kMaxRangeLagMs);
    connect(&rangeTimer_, &QTimer::timeout, this, &MonitorView::syncScrollRange);
    measureFont();
    updateScrollBars(false);
    MonitorAccessible::install();
}

void MonitorView::measureFont() {
    rawFont_ = QRawFont::fromFont(font());
    const QFontMetricsF metrics(font());
    QString printable;
    for (int c = 0x20; c < 0x7F; ++c)
        printable += QChar(c);
    const QList<quint32> glyphs = rawFont_.glyphIndexesForString(printable);
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
    glyph_.fill(0);
    for (int c = 0; c < 128; ++c)
        advance_[static_cast<std::size_t>(c)] = metrics.horizontalAdvance(QChar(c));
    if (glyphs.size() != printable.size() || advances.size() != printable.size())
        return;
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
        if (!Printable(code))
            return QFontMetricsF(font()).horizontalAdvance(ToQString(text));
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

void MonitorView::appendLines(const LineBatch& lines) {
    if (lines.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atTop = bar->value() == 0;
    lines.forEach([this](std::string_view text) {
        storeLine(text);
        widest_ = std::max(widest_, textWidth(text));
    });
    if (atTop) {
        updateScrollBars(true);
        viewport()->update();
    } else {
        // A reader who scrolled down keeps his lines in place, so the rows he sees stay
        // as they are and only the scroll bar moves; at the top he sees the news.
        updateScrollBars(false);
        const QSignalBlocker quiet(bar);
        bar->setValue(bar->value() + ClampToInt(lines.size()));
    }
    announceLines(lines);
}

void MonitorView::announceLines(const LineBatch& lines) {
    // Only a listening tool pays for the inserted text.
    if (!QAccessible::isActive())
        return;
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    lines.forEach([&shown](std::string_view text) { shown.prepend(ToQString(text)); });
    QString inserted = shown.join(QLatin1Char('\n'));
    if (lines_.size() > lines.size())
        inserted += QLatin1Char('\n');
    QAccessibleTextInsertEvent event(this, 0, inserted);
    QAccessible::updateAccessibility(&event);
}

// ---- selection ----

std::optional<std::pair<std::size_t, std::size_t>> MonitorView::selectedRows() const {
    if (anchor_ == kNone || cursor_ == kNone)
        return std::nullopt;
    // The newer line has the higher arrival index and the lower row.
    const std::size_t newest = std::max(anchor_, cursor_);
    const std::size_t oldest = std::min(anchor_, cursor_);
    return std::pair{rowOf(newest), rowOf(oldest)};
}

void MonitorView::selectRows(std::size_t anchor, std::size_t cursor) {
    if (lines_.empty())
        return;
    const std::size_t last = lines_.size() - 1;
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
    anchor_ = kNone;
    scrollToRow(rowOf(cursor_));
    selectionChanged();
}

QString MonitorView::selectedText() const {
    const auto rows = selectedRows();
    if (!rows)
        return {};
    QString joined;
    for (std::size_t row = rows->first; row <= rows->second; ++row) {
        if (row > rows->first)
            joined += QLatin1Char('\n');
        joined += ToQString(line(row));
    }
    return joined;
}

void MonitorView::copySelection() const {
    if (anchor_ != kNone)
        QGuiApplication::clipboard()->setText(selectedText());
}

void MonitorView::selectionChanged() {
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
    if (path.empty())
        return;
    // The file dialog leaves the question to the program, as for every file it saves.
    if (RegularFileSize(path).value_or(0) > 0 &&
        dialogs_->askYesNo("File exist! Overwritten?", Icon::Warning) != Answer::Yes)
        return;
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
    if (!WriteFileAtomically(path, contents))
        dialogs_->message("Can't save the file " + path + "!", Icon::Error);
}

// ---- geometry ----

int MonitorView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int MonitorView::textLeft() const { return kMargin - horizontalScrollBar()->value(); }

int MonitorView::rowTop(std::size_t row) const {
    const auto first = static_cast<long long>(verticalScrollBar()->value());
    const long long top = (static_cast<long long>(std::min<std::size_t>(row, INT_MAX)) - first) * lineHeight();
    return static_cast<int>(std::clamp<long long>(top, INT_MIN, INT_MAX));
}

std::optional<std::size_t> MonitorView::rowAt(int y) const {
    if (y < 0)
        return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value()) +
                            static_cast<std::size_t>(y / lineHeight());
    if (row >= lines_.size())
        return std::nullopt;
    return row;
}

std::size_t MonitorView::nearestRow(int y) const {
    const std::size_t first = static_cast<std::size_t>(verticalScrollBar()->value());
    const std::size_t below = y < 0 ? 0 : static_cast<std::size_t>(y / lineHeight());
    return std::min(first + below, lines_.size() - 1);
}

void MonitorView::scrollToRow(std::size_t row) {
    syncScrollRange();
    QScrollBar* bar = verticalScrollBar();
    const int target = ClampToInt(row);
    if (target < bar->value())
        bar->setValue(target);
    else if (target >= bar->value() + bar->pageStep())
        bar->setValue(target - bar->pageStep() + 1);
}

// ---- mouse and keyboard ----

void MonitorView::mousePressEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    if (event->button() == Qt::RightButton) {
        // The menu works on the line clicked, unless that is part of the selection.
        const auto row = rowAt(y);
        const auto rows = selectedRows();
        if (row && !(rows && *row >= rows->first && *row <= rows->second))
            selectRows(*row, *row);
        return;
    }
    if (event->button() != Qt::LeftButton || lines_.empty()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::size_t row = nearestRow(y);
    if ((event->modifiers() & Qt::ShiftModifier) && cursor_ != kNone)
        selectRows(rowOf(anchor_ == kNone ? cursor_ : anchor_), row);
    else
        selectRows(row, row);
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
        syncScrollRange();
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (y < 0 ? -1 : 1));
    }
    const std::size_t row = nearestRow(std::min(y, viewport()->height() - 1));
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
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("monitorMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("monitorCopy"));
    copy->setShortcut(QKeySequence::Copy);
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

void MonitorView::updateScrollBars(bool mayDefer) {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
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
        if (type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress)
            syncScrollRange();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void MonitorView::keyPressEvent(QKeyEvent* event) {
    syncScrollRange();
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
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
    const auto page = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    const bool fresh = cursor_ == kNone;
    const std::size_t from = fresh ? std::min(static_cast<std::size_t>(verticalScrollBar()->value()), last)
                                   : rowOf(cursor_);
    std::size_t to = from;
    switch (event->key()) {
    case Qt::Key_Up: to = from > 0 ? from - 1 : 0; break;
    case Qt::Key_Down: to = std::min(from + 1, last); break;
    case Qt::Key_PageUp: to = from > page ? from - page : 0; break;
    case Qt::Key_PageDown: to = std::min(from + page, last); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return false;
    }
    // The first Shift+arrow picks the top line in view; the next ones extend from it.
    if (fresh)
        to = from;
    if (extend)
        selectRows(anchor_ == kNone ? from : rowOf(anchor_), to);
    else
        selectRows(to, to);
    scrollToRow(to);
    return true;
}

bool MonitorView::drawAscii(QPainter& painter, std::string_view text, double x, double baseline, double right) {
    glyphRow_.clear();
    positionRow_.clear();
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (!Printable(code) || glyph_[code] == 0)
            return false;
        if (x > right)
            break; // the rest of a long line is out of sight
        const double advance = advance_[code];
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
    const std::size_t firstRow = first + static_cast<std::size_t>(std::max(0, area.top() / lineHeight));
    const auto selected = selectedRows();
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
            painter.drawText(x, baseline, ToQString(text));
        if (marked)
            painter.setPen(palette().color(QPalette::Text));
        if (cursor == row) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = band;
            option.backgroundColor = palette().color(marked ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars(false);
}

void MonitorView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        widest_ = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            widest_ = std::max(widest_, textWidth(stored(i)));
        updateScrollBars(false);
        viewport()->update();
    }
}

} // namespace vantor
