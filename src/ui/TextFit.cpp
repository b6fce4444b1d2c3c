#include "ui/TextFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace vantor {

namespace {

// Room left between a gadget that grew and one it moved over.
constexpr int kGap = 4;
// Room kept between the gadgets and the edge of a window that grew.
constexpr int kWindowMargin = 10;

bool IsOneLineLabel(const QLabel& label) {
    return !label.wordWrap() && !label.text().isEmpty() && label.pixmap().isNull();
}

int LongestEntry(const QComboBox& list) {
    const QFontMetrics metrics = list.fontMetrics();
    int widest = 0;
    for (int i = 0; i < list.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list.itemText(i)));
    return widest;
}

// The width of the field a closed list shows its entry in; the style draws the text
// one pixel in from either side, and the line edit of a list one types into keeps two.
int ListTextRoom(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = list.isEditable();
    option.frame = list.hasFrame();
    option.subControls = QStyle::SC_All;
    return list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list).width() -
           (list.isEditable() ? 4 : 2);
}

// A push button's width for its text as the common style measures it: the text, the
// button's margin and frame, and the default-button ring where it has one. Some styles
// add a least width of their own, which says nothing about the text.
int ButtonNeed(const QPushButton& button) {
    const QStyle& style = *button.style();
    QStyleOptionButton option;
    option.initFrom(&button);
    int need = button.fontMetrics().horizontalAdvance(button.text()) +
               style.pixelMetric(QStyle::PM_ButtonMargin, &option, &button) +
               2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    if (button.autoDefault() || button.isDefault())
        need += 2 * style.pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, &button);
    return need;
}

// Where a gadget's text actually is: a label's text sits at one side of its box, and
// the rest of the box may lie under its neighbour.
QRect Occupied(const QWidget& widget, const QRect& place) {
    const auto* label = qobject_cast<const QLabel*>(&widget);
    if (!label || !IsOneLineLabel(*label))
        return place;
    const int textWidth = std::min(place.width(), label->sizeHint().width());
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    QRect text(place.x(), place.y(), textWidth, place.height());
    if (horizontal & Qt::AlignRight)
        text.moveRight(place.right());
    else if (horizontal & Qt::AlignHCenter)
        text.moveLeft(place.x() + (place.width() - textWidth) / 2);
    return text;
}

bool SameRow(const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }

} // namespace

int TextFit::missingWidth(const QWidget& gadget) {
    int need = 0;
    if (const auto* label = qobject_cast<const QLabel*>(&gadget)) {
        if (!IsOneLineLabel(*label))
            return 0;
        need = label->sizeHint().width();
    } else if (const auto* button = qobject_cast<const QPushButton*>(&gadget)) {
        if (button->text().isEmpty())
            return 0;
        need = ButtonNeed(*button);
    } else if (qobject_cast<const QCheckBox*>(&gadget) || qobject_cast<const QRadioButton*>(&gadget)) {
        need = gadget.sizeHint().width();
    } else if (const auto* list = qobject_cast<const QComboBox*>(&gadget)) {
        need = gadget.width() + LongestEntry(*list) - ListTextRoom(*list);
    } else {
        return 0;
    }
    return std::max(0, need - gadget.width());
}

TextFit* TextFit::keep(QWidget& container, bool growWindow) {
    auto* fit = new TextFit(container, growWindow);
    // A container out of sight (a window not yet shown, a page behind another tab) is
    // fitted as it is first shown, before it is painted: the window's first frame waits
    // only for the texts it shows.
    if (container.isVisible())
        fit->fit();
    return fit;
}

TextFit::TextFit(QWidget& container, bool growWindow)
    : QObject(&container), container_(container), growWindow_(growWindow), documentedSize_(container.size()) {
    container.installEventFilter(this);
}

bool TextFit::eventFilter(QObject* watched, QEvent* event) {
    // The first show of the container: its children are shown and polished, and it is
    // not painted yet, so the fit it has waited for is made now.
    if (watched == &container_ && event->type() == QEvent::Show && documented_.isEmpty()) {
        fit();
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::LayoutRequest: // a child's text changed (Qt posts it for visible parents)
    case QEvent::Show:
    case QEvent::ShowToParent:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Resize: // a panel gets its width from the layout after it was built
        // After the event: the change it reports is then complete.
        QTimer::singleShot(0, this, &TextFit::fit);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TextFit::fit() {
    if (fitting_)
        return;
    fitting_ = true;

    struct Item {
        QWidget* widget;
        QRect documented;
        QRect place;
    };
    std::vector<Item> items;
    for (QWidget* child : container_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || qobject_cast<QGroupBox*>(child))
            continue;
        if (!documented_.contains(child)) {
            documented_.insert(child, child->geometry());
            child->installEventFilter(this); // shown again: its text may have changed meanwhile
            if (auto* list = qobject_cast<QComboBox*>(child)) {
                // Entries come and go after the window is built (ports, presets).
                connect(list->model(), &QAbstractItemModel::rowsInserted, this, &TextFit::fit, Qt::QueuedConnection);
                connect(list->model(), &QAbstractItemModel::dataChanged, this, &TextFit::fit, Qt::QueuedConnection);
                connect(list->model(), &QAbstractItemModel::modelReset, this, &TextFit::fit, Qt::QueuedConnection);
            }
        }
        const QRect documented = documented_.value(child);
        const int need = child->width() + missingWidth(*child);
        QRect place = documented;
        place.setWidth(std::max(documented.width(), need));
        if (place.width() != documented.width()) {
            const auto* label = qobject_cast<const QLabel*>(child);
            const Qt::Alignment horizontal = label ? (label->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
            if (horizontal & Qt::AlignRight)
                place.moveRight(documented.right());
            else if (horizontal & Qt::AlignHCenter)
                place.moveLeft(documented.center().x() - place.width() / 2);
            // A label that would leave the window on the left grows to the right instead.
            if (place.left() < 0)
                place.moveLeft(0);
        }
        items.push_back({child, documented, place});
        if (auto* list = qobject_cast<QComboBox*>(child))
            list->view()->setMinimumWidth(LongestEntry(*list) + list->view()->verticalScrollBar()->sizeHint().width() +
                                          2 * list->view()->frameWidth() + 8);
    }

    // Left to right: a gadget whose text now reaches into its right-hand neighbour's
    // text moves that neighbour over, which may move the next one in turn. Gadgets
    // that overlapped as built (a frame, a label under a list) are left as they were.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.documented.x() < b.documented.x(); });
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& left = items[i];
        if (left.widget->isHidden() || left.place == left.documented)
            continue;
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            Item& right = items[j];
            if (right.widget->isHidden() || !SameRow(left.documented, right.documented))
                continue;
            const QRect wasLeft = Occupied(*left.widget, left.documented);
            const QRect wasRight = Occupied(*right.widget, right.documented);
            if (wasLeft.intersects(wasRight) || wasRight.left() < wasLeft.left())
                continue;
            const int overlap =
                Occupied(*left.widget, left.place).right() + kGap - Occupied(*right.widget, right.place).left();
            if (overlap > 0)
                right.place.translate(overlap, 0);
        }
    }

    // A panel that keeps its size: a gadget that grew past its right edge (a larger
    // desktop font on the buttons at the right) grows to the left instead, as far as
    // the gadget to its left in the same row leaves room.
    if (!growWindow_) {
        const int edge = container_.width() - 1;
        for (Item& item : items) {
            // Only one that grew, in a panel already as wide as its gadgets need.
            if (item.widget->isHidden() || item.place.right() <= edge || item.documented.right() > edge ||
                item.place.width() == item.documented.width())
                continue;
            int left = std::max(0, item.place.left() - (item.place.right() - edge));
            for (const Item& other : items) {
                if (&other == &item || other.widget->isHidden() || !SameRow(other.documented, item.documented) ||
                    other.documented.left() >= item.documented.left())
                    continue;
                left = std::max(left, Occupied(*other.widget, other.place).right() + kGap);
            }
            item.place.moveLeft(std::min(left, item.place.left()));
        }
    }

    QRect bounds;
    for (const Item& item : items) {
        if (item.widget->geometry() != item.place)
            item.widget->setGeometry(item.place);
        if (!item.widget->isHidden())
            bounds |= item.place;
    }

    if (growWindow_ && container_.isWindow()) {
        const int width = std::max(documentedSize_.width(), bounds.right() + 1 + kWindowMargin);
        if (width != container_.width()) {
            // Grows evenly to both sides, so a window centred over another stays so.
            QRect area = container_.geometry();
            const QPoint centre = area.center();
            container_.setFixedSize(width, container_.height());
            area.setWidth(width);
            area.moveCenter(centre);
            container_.setGeometry(area);
        }
    }
    fitting_ = false;
}

} // namespace vantor
