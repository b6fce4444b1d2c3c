/*
 * Installs a Qt accessibility factory that, for the QListWidget named by kListName, returns a list
 * interface whose children are row interfaces made on demand and registered with QAccessible,
 * cached by row number. The list keeps the lone blank row of an empty script out of its count, its
 * hit test, its focus child and its index lookup, yet child() still returns an interface for it. A
 * row interface holds only a QPointer to the list and a row index, so every question reads the
 * current item afresh. A deleted list, or a row past the list's end, makes it invalid, and then
 * text, rect and state all come back empty.
 */
#include "ui/StepsAccessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QListWidget>
#include <QPointer>
#include <QWindow>

namespace vantor {

namespace {

const char* const kListName = "stepsList";

// The list of a script without a step: its one blank row.
bool ShowsOnlyTheBlankRow(const QListWidget& list) { return list.count() == 1 && list.item(0)->text().isEmpty(); }

// One row of the list; it has no object of its own, only its list and its position.
class StepRowAccessible : public QAccessibleInterface {
public:
    StepRowAccessible(QListWidget* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // With the factory installed, this gives back the StepsListAccessible built for the list.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        const QListWidgetItem* row = item();
        if (!row)
            return {};
        if (kind == QAccessible::Name) {
            // A spoken name set on the item wins; otherwise the visible text is read.
            const QString spoken = row->data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? row->text() : spoken;
        }
        // A step the device would refuse says why, as its tooltip does.
        if (kind == QAccessible::Description) {
            const QString described = row->data(Qt::AccessibleDescriptionRole).toString();
            return described.isEmpty() ? row->toolTip() : described;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QListWidgetItem* row = item();
        if (!row)
            return {};
        const QRect shown = list_->visualItemRect(row);
        // visualItemRect is in viewport coordinates, and Qt's accessibility expects screen
        // coordinates, so the corner is mapped to global.
        return QRect(list_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QListWidgetItem* row = item();
        if (!row)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = row->isSelected();
        state.focused = list_->hasFocus() && list_->currentRow() == row_;
        state.disabled = !list_->isEnabled() || !(row->flags() & Qt::ItemIsEnabled);
        state.invisible = !list_->isVisible();
        // A row scrolled out of the viewport is reported offscreen, though it is still a child.
        state.offscreen = !list_->viewport()->rect().intersects(list_->visualItemRect(row));
        return state;
    }

private:
    const QListWidgetItem* item() const { return isValid() ? list_->item(row_) : nullptr; }

    QPointer<QListWidget> list_;
    int row_;
};

// The list: its rows as its entries, none while it shows only the blank row.
class StepsListAccessible : public QAccessibleWidget {
public:
    explicit StepsListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    // The row interfaces are registered with QAccessible, so each is released through its id when
    // the list interface goes.
    ~StepsListAccessible() override {
        for (QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
    }
    // One row with empty text gives 0; one row with text gives 1; three rows give 3, even if one
    // of them is blank.
    int childCount() const override { return ShowsOnlyTheBlankRow(*list()) ? 0 : list()->count(); }
    // The blank row is still there for what Qt tells of it (it is chosen, it has the
    // focus); it is only not counted.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= list()->count())
            return nullptr;
        // A missing key yields a default id, taken as no interface yet. The cache is keyed by
        // position, so row n's interface serves whatever item sits at row n later.
        if (const QAccessible::Id id = rows_.value(index))
            return QAccessible::accessibleInterface(id);
        auto* row = new StepRowAccessible(list(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Keys at or beyond childCount answer -1, so the hidden blank row is never reported as an
        // entry.
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
            if (it.key() < childCount() && QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The screen point is mapped into the viewport before indexAt, which works in viewport
        // coordinates.
        const QModelIndex at = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() && at.row() < childCount() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!list()->hasFocus() || list()->currentRow() < 0 || list()->currentRow() >= childCount())
            return nullptr;
        return child(list()->currentRow());
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description) {
            // Not the tooltip (how the mouse works the list): what the list holds.
            if (ShowsOnlyTheBlankRow(*list()))
                return QStringLiteral("empty");
            return widget()->accessibleDescription();
        }
        return QAccessibleWidget::text(kind);
    }

private:
    // The static_cast holds because Factory builds this class only for a QListWidget.
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* list = qobject_cast<QListWidget*>(object);
    if (list && list->objectName() == QLatin1String(kListName))
        return new StepsListAccessible(list);
    // For any other object this factory builds nothing, so Qt makes its usual interface.
    return nullptr;
}

} // namespace

void InstallStepsAccessible() {
    // The lambda runs once, on the first call, so repeated calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

} // namespace vantor
