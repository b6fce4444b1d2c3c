#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace vantor {

namespace {

class ScreenFit : public QObject {
public:
    ScreenFit(QWidget& window, bool fromHint)
        : QObject(&window), window_(window), fromHint_(fromHint), natural_(window.size()) {
        window.installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            // A size given from elsewhere (a window that grows to hold its texts) is
            // the one wanted from now on.
            if (!fitting_ && !fromHint_ && window_.size() != fitted_)
                natural_ = window_.size();
            fit();
            break;
        case QEvent::Show:
        case QEvent::Move: // the window manager framed it: the frame's size is known now
        case QEvent::LayoutRequest:
        case QEvent::ScreenChangeInternal:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A window that had to yield is as large as the screen one way at least: it is kept
    // wholly on the screen. Any other moves only when wholly out of sight (a person may
    // drag a window partly out of sight on purpose).
    void fit() {
        if (fitting_)
            return;
        QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QSize frame = window_.frameGeometry().size() - window_.size();
        const QSize room = available.size() - frame;
        QSize wanted = fromHint_ ? window_.sizeHint() : natural_;
        if (!wanted.isValid())
            return;
        if (fromHint_) {
            // Content that scrolls one way needs room for the scroll bar the other way.
            const int bar = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window_);
            if (wanted.height() > room.height())
                wanted.rwidth() += bar;
            if (wanted.width() > room.width())
                wanted.rheight() += bar;
        }
        const QSize size = wanted.boundedTo(room).expandedTo(QSize(1, 1));
        const bool yields = size != wanted;
        fitting_ = true;
        if (size != fitted_ || window_.size() != size) {
            fitted_ = size;
            window_.setFixedSize(size);
        }
        // Placed for its former size, it may reach past an edge now.
        const QRect placed = window_.frameGeometry();
        if ((yields || !available.intersects(placed)) && window_.isWindow() && !available.contains(placed)) {
            QPoint corner = placed.topLeft();
            corner.setX(std::clamp(corner.x(), available.left(),
                                   std::max(available.left(), available.right() + 1 - placed.width())));
            corner.setY(std::clamp(corner.y(), available.top(),
                                   std::max(available.top(), available.bottom() + 1 - placed.height())));
            window_.move(corner);
        }
        fitting_ = false;
    }

    QWidget& window_;
    bool fromHint_;
    QSize natural_; // the size the window would have on a screen large enough
    QSize fitted_;  // the size last set here
    bool fitting_ = false;
};

} // namespace

void CenterOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void CenterOver(QWidget& window, const QWidget& parent) {
    const QPoint parentCenter = parent.mapToGlobal(parent.rect().center());
    QRect area(QPoint(0, 0), window.size());
    area.moveCenter(parentCenter);
    // A child window is placed in screen coordinates.
    window.move(window.isWindow() ? area.topLeft() : window.parentWidget()->mapFromGlobal(area.topLeft()));
}

void KeepWithinScreen(QWidget& window, bool fromHint) { new ScreenFit(window, fromHint); }

} // namespace vantor
