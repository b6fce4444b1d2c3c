#include "ui/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <utility>

namespace vantor {

namespace {

const char* const kName = "announcer";
const char* const kKeeperName = "announcerKeeper";

// A window that does not get the keys back (no window manager, or the person is in
// another program) has its news told all the same after this long.
constexpr std::chrono::milliseconds kLongestHold{3000};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String(kName))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

void Tell(QWidget& window, const QString& text) {
    auto* notice = window.findChild<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
    if (!notice) {
        // A point in the corner that draws nothing and takes neither clicks nor focus.
        notice = new QWidget(&window);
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

// News for a window that does not have the keys, told once it has them again. A
// screen reader that hears of another window's going and this one's coming stops
// speaking and drops what it had queued, and news set just before a transfer's
// window closes is exactly that: told after the activation, it comes after the
// window's name and its focused gadget. Only the latest news is kept: the status
// line as it reads by then.
class NewsKeeper : public QObject {
public:
    explicit NewsKeeper(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(QLatin1String(kKeeperName));
        wait_.setSingleShot(true);
        wait_.setInterval(kLongestHold);
        connect(&wait_, &QTimer::timeout, this, &NewsKeeper::release);
        window.installEventFilter(this);
    }
    static NewsKeeper& of(QWidget& window) {
        auto* keeper = window.findChild<NewsKeeper*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly);
        return keeper ? *keeper : *new NewsKeeper(window);
    }
    void keep(const QString& text) {
        text_ = text;
        wait_.start();
    }
    void drop() {
        text_.clear();
        wait_.stop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return false;
        if (event->type() == QEvent::WindowActivate && !text_.isEmpty()) {
            // The window gives its gadget the focus back right after; the news
            // follows that.
            QTimer::singleShot(0, this, [this] {
                if (window_.isActiveWindow())
                    release();
            });
        } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
            // Closed by the program (a transfer's window): its news is over, and
            // must not appear again when the window is next shown.
            drop();
            if (auto* notice = window_.findChild<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
                notice->hide();
        }
        return false;
    }

private:
    void release() {
        wait_.stop();
        if (!text_.isEmpty())
            Tell(window_, std::exchange(text_, QString()));
    }

    QWidget& window_;
    QTimer wait_;
    QString text_;
};

} // namespace

void Announce(QWidget& widget, const QString& text) {
    if (!QAccessible::isActive() || text.trimmed().isEmpty())
        return;
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    QWidget& window = *widget.window();
    NewsKeeper& keeper = NewsKeeper::of(window);
    if (!window.isActiveWindow()) {
        keeper.keep(text);
        return;
    }
    keeper.drop();
    Tell(window, text);
}

} // namespace vantor
