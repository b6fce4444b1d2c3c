#include "ui/WindowActivation.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vantor {

namespace {

// A window that takes the keyboard when it opens: the program's own windows and
// boxes, not menus, lists' popups or tooltips (they hold the keyboard their own way).
bool TakesTheKeys(const QWidget& widget) {
    if (!widget.isWindow() || widget.testAttribute(Qt::WA_ShowWithoutActivating) ||
        widget.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

// The window to have the keys once one has closed: a modal box still up, else the
// window the closed one belonged to (`below`), else any other of the program's windows.
QWidget* NextActive(QWidget* below) {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (below && below->isVisible() && !below->isMinimized())
        return below;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->isMinimized() && TakesTheKeys(*window))
            return window;
    return nullptr;
}

} // namespace

WindowActivation::WindowActivation(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

WindowActivation::~WindowActivation() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WindowActivation::eventFilter(QObject* object, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window system's own showing and hiding (minimizing, restoring) is left to it:
    // a minimized window activated again would come back at once.
    if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !object->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(object);
    if (!TakesTheKeys(*widget))
        return false;
    if (type == QEvent::Show) {
        // A modal box keeps the keys from a window opened beside it.
        const QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == widget || widget->isModal())
            widget->activateWindow();
        return false;
    }
    // Once the window has gone, and only if nothing has the keys by then (a window
    // manager gives them to a window of its choice).
    QPointer<QWidget> below = widget->parentWidget() ? widget->parentWidget()->window() : nullptr;
    QTimer::singleShot(0, this, [below] {
        if (QApplication::activeWindow())
            return;
        if (QWidget* next = NextActive(below.data()))
            next->activateWindow();
    });
    return false;
}

} // namespace vantor
