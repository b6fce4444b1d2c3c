#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantor {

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

} // namespace vantor
