/*
 * Makes a plain-text label look and act like a link: underlined, with a pointing cursor, reachable
 * by Tab. It emits clicked on a left-button release inside it or on Return, Enter or Space. A
 * factory, installed once on first construction, gives each LinkLabel an accessible interface with
 * the Link role, whose press action also emits clicked.
 */
#include "ui/LinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vantor {

namespace {

// Read as a link, and followed by a screen reader's own "press".
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
    QString text(QAccessible::Text kind) const override {
        // An empty accessible name falls back to the label's text.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<LinkLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
    // Press comes first, ahead of the actions the widget already has.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            emit static_cast<LinkLabel*>(widget())->clicked();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Any other class gets nullptr, which leaves Qt to build its own interface.
    if (className == QLatin1String("vantor::LinkLabel"))
        if (auto* link = qobject_cast<LinkLabel*>(object))
            return new LinkAccessible(link);
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Before anything here tells assistive tools of a change: that makes Qt build the
    // label's interface, and the first one built is kept.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setAccessibleName(text);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the label counts, so pressing and then dragging off it cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // The key is taken here and not passed on to QLabel.
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace vantor
