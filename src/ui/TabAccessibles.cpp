#include "ui/TabAccessibles.h"

#include <QAccessibleWidget>
#include <QStackedWidget>
#include <QTabWidget>

namespace vantor {

namespace {

// The stack a tab widget keeps its pages in (Qt's own name for it).
bool IsPageStack(const QObject* object) {
    return qobject_cast<const QStackedWidget*>(object) && qobject_cast<const QTabWidget*>(object->parent()) &&
           object->objectName() == QLatin1String("qt_tabwidget_stackedwidget");
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // A plain panel without a name: a reader passes over it.
    if (IsPageStack(widget))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    // A page is the content of its tab, as toolkits whose tabs hold their pages show it.
    if (IsPageStack(widget->parentWidget()) && !widget->accessibleName().isEmpty())
        return new QAccessibleWidget(widget, QAccessible::PageTab);
    return nullptr;
}

} // namespace

void NameTabPages(QTabWidget& tabs) {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    for (int i = 0; i < tabs.count(); ++i)
        tabs.widget(i)->setAccessibleName(tabs.tabText(i));
}

} // namespace vantor
