#include "ui/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace vantor {

namespace {

const char* const kName = "announcer";

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String(kName))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

void Announce(QWidget& widget, const QString& text) {
    if (!QAccessible::isActive() || text.trimmed().isEmpty())
        return;
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    QWidget* window = widget.window();
    auto* notice = window->findChild<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    if (!notice) {
        // A point in the corner that draws nothing and takes neither clicks nor focus.
        notice = new QWidget(window);
        notice->setObjectName(QLatin1String(kName));
        notice->setGeometry(0, 0, 1, 1);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Appearing is what is read: the same news again appears again.
    notice->hide();
    notice->setAccessibleName(text);
    notice->show();
}

} // namespace vantor
