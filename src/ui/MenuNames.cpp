#include "ui/MenuNames.h"

#include "ui/Announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace vantor {

namespace {

// Going from one menu of the bar to the next hands the keys from one popup to the
// other through the window, and Qt, as the window gets the keys on the way, tells of
// its focused gadget after the new menu's first item: a reader then takes the gadget
// for where the keys are, under a menu that is open. While the menu is open, each
// time its window gets the keys the menu's chosen item is told again.
class ChosenItemAgain : public QObject {
public:
    explicit ChosenItemAgain(QMenu& menu) : QObject(&menu), menu_(menu) {
        connect(&menu, &QMenu::aboutToShow, this, &ChosenItemAgain::watch);
        connect(&menu, &QMenu::aboutToHide, this, &ChosenItemAgain::unwatch);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, &ChosenItemAgain::tell);
        return false;
    }

private:
    void watch() {
        unwatch();
        // The platform window: the widget window does not hear of it under a popup.
        window_ = menu_.parentWidget() ? menu_.parentWidget()->window()->windowHandle() : nullptr;
        if (window_)
            window_->installEventFilter(this);
    }
    void unwatch() {
        if (window_)
            window_->removeEventFilter(this);
        window_ = nullptr;
    }
    void tell() {
        QAction* chosen = menu_.activeAction();
        if (!chosen || !QAccessible::isActive() || QApplication::activePopupWidget() != &menu_)
            return;
        QAccessibleEvent focus(&menu_, QAccessible::Focus);
        focus.setChild(static_cast<int>(menu_.actions().indexOf(chosen)));
        QAccessible::updateAccessibility(&focus);
    }

    QMenu& menu_;
    QPointer<QWindow> window_;
};

} // namespace

void NameMenu(QMenu& menu, const QString& name) {
    menu.setAccessibleName(name);
    // Told as the menu opens, before its first item is: through the window the menu
    // belongs to, which keeps the keys while the menu is open.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        if (QWidget* owner = menu.parentWidget())
            Announce(*owner, menu.accessibleName() + QStringLiteral(" menu"));
    });
    new ChosenItemAgain(menu);
}

} // namespace vantor
