#include "ui/Ipv4Edit.h"

#include "ui/Gadgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <optional>

namespace vantor {

namespace {

constexpr int kOctetMax = 255;
// "255.255.255.255" with room for blanks around it.
constexpr int kPastedMax = 31;

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// What a box may hold as it is: up to three digits, at most 255.
bool IsOctetText(const QString& text) {
    return text.size() <= 3 && std::all_of(text.begin(), text.end(), IsAsciiDigit) && text.toInt() <= kOctetMax;
}

// A dotted part as written into a box: its number, or blank for no digits; nullopt
// above 255.
std::optional<QString> OctetText(const QString& part) {
    if (part.isEmpty() || !std::all_of(part.begin(), part.end(), IsAsciiDigit))
        return QString();
    bool ok = false;
    const qlonglong value = part.toLongLong(&ok); // not ok only when far too large
    if (!ok || value > kOctetMax)
        return std::nullopt;
    return QString::number(value);
}

} // namespace

OctetBox::OctetBox(Ipv4Edit& owner, int index) : QLineEdit(&owner), owner_(owner), index_(index) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    // Typed digits never reach the box directly (keyPressEvent places them), so the
    // validator and length only shape what is pasted, dropped or set from outside: a
    // whole dotted address must get in uncut to be spread over the four boxes.
    setMaxLength(kPastedMax);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.\\s]*")), this));
    setObjectName(QStringLiteral("octet%1").arg(index + 1));
    // Only the first box is a Tab stop: the address is one field for the keyboard.
    if (index > 0)
        setFocusPolicy(Qt::ClickFocus);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& changed) {
        if (IsOctetText(changed))
            kept_ = changed;
        else if (!owner_.spread(index_, changed))
            setText(kept_);
    });
}

void OctetBox::fill(const QString& octet) { FillKeepingCursor(*this, octet); }

void OctetBox::typeDigit(QChar digit) {
    if (text().size() >= 3 && !hasSelectedText()) {
        // A full box passes a digit typed at its end on, as if the user had typed into
        // the next box; inside it there is no room for one.
        if (index_ < 3 && cursorPosition() == text().size()) {
            owner_.focusBox(index_ + 1, true);
            owner_.box(index_ + 1)->typeDigit(digit);
        }
        return;
    }
    // A digit that would take the box past 255 is refused: the box keeps its value
    // rather than turning into another address (255 is the broadcast) unasked.
    QString after = text();
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    after.replace(at, static_cast<int>(selectedText().size()), digit);
    if (after.toInt() > kOctetMax)
        return;
    insert(QString(digit));
    // Three digits, or a value that another digit would push past 255: the box is done.
    const bool done = text().size() >= 3 || text().toInt() * 10 > kOctetMax;
    if (done && cursorPosition() == text().size() && index_ < 3) {
        owner_.focusBox(index_ + 1, true);
        owner_.movedOn_ = true;
    }
}

void OctetBox::typeDot() {
    // The box ended by itself: this dot belongs to it, not to the box now focused,
    // which must not be skipped.
    if (owner_.movedOn_) {
        owner_.movedOn_ = false;
        return;
    }
    // A dot ends a box that holds something; in an empty box it waits for the octet.
    if (!text().isEmpty() && index_ < 3)
        owner_.focusBox(index_ + 1, true);
}

void OctetBox::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && typed.size() == 1 && (IsAsciiDigit(typed.front()) || typed == QLatin1String("."))) {
        Ipv4Edit& owner = owner_; // the key may move the focus to another box
        if (typed == QLatin1String("."))
            typeDot();
        else {
            owner.movedOn_ = false;
            typeDigit(typed.front());
        }
        owner.typed(typed.front());
        return;
    }
    // Keys that type nothing (Shift alone, for one) leave the row as it is.
    if (typed.isEmpty() && event->key() >= Qt::Key_Shift && event->key() <= Qt::Key_ScrollLock) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    owner_.restartTyping();
    if (plain && typed.size() > 1) {
        // A whole string in one key event (some input tools send it so): as if pasted.
        insert(typed);
        return;
    }
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
    if (event->key() == Qt::Key_Backspace && atStart) {
        if (index_ > 0)
            owner_.focusBox(index_ - 1, false);
        return;
    }
    if (event->key() == Qt::Key_Left && atStart && index_ > 0) {
        owner_.focusBox(index_ - 1, false);
        return;
    }
    if (event->key() == Qt::Key_Right && atEnd && index_ < 3) {
        owner_.focusBox(index_ + 1, false);
        owner_.box(index_ + 1)->setCursorPosition(0);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void OctetBox::mousePressEvent(QMouseEvent* event) {
    owner_.restartTyping();
    QLineEdit::mousePressEvent(event);
}

void OctetBox::focusInEvent(QFocusEvent* event) {
    if (!owner_.movingFocus_)
        owner_.restartTyping();
    QLineEdit::focusInEvent(event);
    owner_.update(); // the frame shows the focus of the whole entry
}

void OctetBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    owner_.update();
}

Ipv4Edit::Ipv4Edit(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    auto* row = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    row->setContentsMargins(frame, frame, frame, frame);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setTextFormat(Qt::PlainText);
            dot->setAlignment(Qt::AlignCenter);
            dot->setBackgroundRole(QPalette::Base);
            row->addWidget(dot);
        }
        boxes_[static_cast<std::size_t>(i)] = new OctetBox(*this, i);
        row->addWidget(boxes_[static_cast<std::size_t>(i)], 1);
    }
    setFocusProxy(boxes_[0]);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
}

uint32_t Ipv4Edit::value() const {
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
        const int octet = std::clamp(boxes_[static_cast<std::size_t>(i)]->text().toInt(), 0, kOctetMax);
        result |= static_cast<uint32_t>(octet) << (8 * i);
    }
    return result;
}

void Ipv4Edit::setValue(uint32_t value) {
    // A box that already shows its octet is left alone (fill does nothing then): each
    // new text is news to a screen reader, and a read that sets every field at once
    // floods it.
    for (int i = 0; i < 4; ++i)
        boxes_[static_cast<std::size_t>(i)]->fill(QString::number((value >> (8 * i)) & 0xFFu));
}

void Ipv4Edit::clear() {
    for (auto* box : boxes_)
        box->fill(QString());
}

bool Ipv4Edit::isBlank() const {
    return std::all_of(boxes_.begin(), boxes_.end(), [](const OctetBox* box) { return box->text().isEmpty(); });
}

void Ipv4Edit::setAccessibleFieldName(const QString& name) {
    setAccessibleName(name);
    for (int i = 0; i < 4; ++i)
        box(i)->setAccessibleName(QStringLiteral("%1, part %2").arg(name).arg(i + 1));
}

QString Ipv4Edit::text() const {
    QStringList parts;
    for (const auto* box : boxes_)
        parts << box->text();
    return parts.join(QLatin1Char('.'));
}

bool Ipv4Edit::spread(int index, const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    // A complete address belongs in all four boxes, whichever box it was pasted into;
    // a part of one fills the boxes from here on, as typing it would.
    const int first = parts.size() >= 4 ? 0 : index;
    std::array<QString, 4> octets;
    int last = first;
    for (int i = 0; i < parts.size() && first + i < 4; ++i) {
        const std::optional<QString> octet = OctetText(parts[i]);
        if (!octet)
            return false;
        last = first + i;
        octets[static_cast<std::size_t>(last)] = *octet;
    }
    for (int i = first; i <= last; ++i)
        box(i)->setText(octets[static_cast<std::size_t>(i)]);
    // Typing goes on after the last octet given; an address set from outside (an
    // assistive tool) leaves the focus where it is.
    const QWidget* focused = window()->focusWidget();
    if (std::any_of(boxes_.begin(), boxes_.end(), [focused](const OctetBox* b) { return b == focused; }))
        focusBox(last, false);
    return true;
}

void Ipv4Edit::typed(QChar key) {
    typedRow_ += key;
    const QStringList parts = typedRow_.split(QLatin1Char('.'));
    if (parts.size() > 4) {
        // Past a whole address: the row is no address any more.
        typedRow_.clear();
        return;
    }
    if (parts.size() == 4 && std::none_of(parts.begin(), parts.end(), [](const QString& p) { return p.isEmpty(); }))
        spread(0, typedRow_);
}

void Ipv4Edit::restartTyping() {
    typedRow_.clear();
    movedOn_ = false;
}

void Ipv4Edit::focusBox(int index, bool selectAll) {
    OctetBox* target = box(index);
    movingFocus_ = true;
    target->setFocus(Qt::OtherFocusReason);
    movingFocus_ = false;
    if (selectAll)
        target->selectAll();
    else
        target->end(false);
}

bool Ipv4Edit::focusNextPrevChild(bool next) {
    // The later boxes are no Tab stops, but going back from one of them would stop at
    // the first box of the same address: that one is passed over too.
    OctetBox* first = box(0);
    if (next || first->hasFocus())
        return QWidget::focusNextPrevChild(next);
    first->setFocusPolicy(Qt::ClickFocus);
    const bool moved = QWidget::focusNextPrevChild(false);
    first->setFocusPolicy(Qt::StrongFocus);
    return moved;
}

void Ipv4Edit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (std::any_of(boxes_.begin(), boxes_.end(), [](const OctetBox* box) { return box->hasFocus(); }))
        option.state |= QStyle::State_HasFocus;
    // Drawn like a single line edit so that the four boxes read as one field.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void Ipv4Edit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vantor
