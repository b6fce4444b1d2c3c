/*
 * Gives a screen reader a tab widget's pages through a Qt accessibility factory that builds
 * interfaces for three kinds of widget. A tab row inside a QTabWidget gets a TabBarAccessible,
 * whose children are exactly its tabs. Each tab is a TabAccessible, built on first request,
 * registered with QAccessible and cached by index until the row's interface is destroyed. The tab
 * widget's page stack becomes a plain Pane, and a page that has an accessible name becomes a
 * PageTab. NameTabPages installs the factory once and copies each tab's text onto its page.
 */
#include "ui/TabAccessibles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

namespace vantor {

namespace {

// One tab of a tab row; it has no object of its own, only its row and its position.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // bar_ is a QPointer, so a deleted row reads as null here and every method falls back to its
    // empty answer.
    TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // A cached tab keeps its index after tabs are removed. It turns invalid once index_ is no
    // longer below count().
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Going through queryAccessibleInterface lets the installed factory answer, so a row inside a
    // tab widget yields its TabBarAccessible.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return bar_->tabText(index_);
        if (kind == QAccessible::Description)
            return bar_->tabToolTip(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect tab = bar_->tabRect(index_);
        // tabRect is in the row's own coordinates. Interfaces report screen coordinates, so the
        // top-left corner is mapped to global.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = bar_->currentIndex() == index_;
        // Only the current tab can be focused, and only while the row itself holds keyboard focus.
        state.focused = state.selected && bar_->hasFocus();
        state.disabled = !bar_->isTabEnabled(index_);
        state.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        // A tab scrolled out of the row's visible rect is offscreen, though still counted.
        state.offscreen = !bar_->rect().intersects(bar_->tabRect(index_));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        // Press only makes this tab current. A name other than pressAction() does nothing.
        if (actionName == pressAction() && isValid())
            bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

// The tab row: its tabs, and its name that of the tab in front.
class TabBarAccessible : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // Each tab interface was registered with QAccessible, so it is released through its id.
    ~TabBarAccessible() override {
        for (QAccessible::Id id : std::as_const(tabs_))
            QAccessible::deleteAccessibleInterface(id);
    }
    // Only tabs are counted, never the row's other child widgets.
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // An index not yet in the hash yields 0, so a new interface is built below.
        if (const QAccessible::Id id = tabs_.value(index))
            return QAccessible::accessibleInterface(id);
        // The cache is keyed by index, not by tab. After tab 1 of 3 is removed, the interface at 1
        // reports the former third tab and the one at 2 turns invalid.
        auto* tab = new TabAccessible(bar(), index);
        tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches only the tabs built so far.
        for (auto it = tabs_.cbegin(); it != tabs_.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // tabAt gives -1 for a point outside every tab, which leads to nullptr.
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    // An empty row has current index -1, and child() then returns nullptr.
    QAccessibleInterface* focusChild() const override { return child(bar()->currentIndex()); }
    QString text(QAccessible::Text kind) const override {
        // A name set on the row wins; otherwise the row is named after the tab in front.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return bar()->tabText(bar()->currentIndex());
        return QAccessibleWidget::text(kind);
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    mutable QHash<int, QAccessible::Id> tabs_;
};

// The stack a tab widget keeps its pages in (Qt's own name for it).
bool IsPageStack(const QObject* object) {
    // All three must hold: a QStackedWidget, a QTabWidget parent and Qt's object name for that
    // stack.
    return qobject_cast<const QStackedWidget*>(object) && qobject_cast<const QTabWidget*>(object->parent()) &&
           object->objectName() == QLatin1String("qt_tabwidget_stackedwidget");
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // Returning nullptr leaves the object to Qt's other factories and its own interfaces.
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // A QTabBar outside a QTabWidget keeps Qt's interface.
    if (auto* bar = qobject_cast<QTabBar*>(widget); bar && qobject_cast<QTabWidget*>(bar->parentWidget()))
        return new TabBarAccessible(bar);
    // A plain panel without a name: a reader passes over it.
    if (IsPageStack(widget))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    // A page is the content of its tab, as toolkits whose tabs hold their pages show it.
    if (IsPageStack(widget->parentWidget()) && !widget->accessibleName().isEmpty())
        return new QAccessibleWidget(widget, QAccessible::PageTab);
    return nullptr;
}

} // namespace

void InstallTabAccessibles() {
    // A function-local static runs its initializer once, so repeated calls install the factory
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void NameTabPages(QTabWidget& tabs) {
    InstallTabAccessibles();
    // The names are copied now. A tab text changed later does not rename its page.
    for (int i = 0; i < tabs.count(); ++i)
        tabs.widget(i)->setAccessibleName(tabs.tabText(i));
}

} // namespace vantor
