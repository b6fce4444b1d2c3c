#include "ui/QtDialogs.h"

#include "app/ProgramSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace vantor {

namespace {

QMessageBox::Icon ToQtIcon(Icon icon) {
    switch (icon) {
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// "Name|pattern|Name|pattern" as Qt's name filters: each name shown as it is written
// ("All Data(*.*)", "Vantor-Config(*.vntdev)"; the dialog hides what follows it), the
// pattern after it in brackets, which is what Qt matches. "*.*" means every file, as it
// does on Windows; elsewhere Qt would read it as every name with a dot in it.
QStringList NameFilters(const std::string& patterns) {
    const QStringList parts = QString::fromStdString(patterns).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QString pattern = parts[i + 1].trimmed();
#ifndef _WIN32
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
#endif
        filters << name + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

// A dialog that closes gives the focus back to the gadget of the window it covered
// that had it, and Qt tells assistive tools of the focus only when it moves to another
// gadget: back on the same one, a screen reader says nothing and the person does not
// know where the keys now go. Tells them of the focused gadget once the window is
// active again (at once where it already is; a window manager may take a moment).
class FocusAnnouncer : public QObject {
public:
    explicit FocusAnnouncer(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        // A window that does not come back (no window manager) is not waited for.
        QTimer::singleShot(kWait, this, &QObject::deleteLater);
    }
    static void after(QWidget* window) {
        if (!window)
            return;
        auto* announcer = new FocusAnnouncer(*window->window());
        if (window->isActiveWindow())
            announcer->announceSoon();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            announceSoon();
        return false;
    }

private:
    static constexpr std::chrono::milliseconds kWait{3000};
    // After the activation the window gives the focus back; tell of it once it has.
    void announceSoon() {
        window_.removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QWidget* focused = QApplication::focusWidget();
            if (focused && focused->window() == &window_) {
                QAccessibleEvent event(focused, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
            deleteLater();
        });
    }
    QWidget& window_;
};

// Gives the activation back to the window that had it once a dialog has closed. A
// window manager does that by itself; without one, X leaves the keyboard focus on the
// root window when the dialog goes, and the keyboard does nothing until a click.
class ActivationBack {
public:
    explicit ActivationBack(QWidget* fallback)
        : window_(QApplication::activeWindow() ? QApplication::activeWindow() : fallback) {}
    ~ActivationBack() {
        if (!window_ || !window_->isVisible())
            return;
        // A modal window still up (the one this dialog opened over, or another) keeps
        // the input; only it may take the activation.
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != window_->window())
            return;
        window_->activateWindow();
    }
    ActivationBack(const ActivationBack&) = delete;
    ActivationBack& operator=(const ActivationBack&) = delete;

private:
    QPointer<QWidget> window_;
};

} // namespace

QtDialogs::QtDialogs() : context_(std::make_unique<QObject>()), gate_(context_.get()) {}

QtDialogs::~QtDialogs() { gate_.close(); }

void QtDialogs::setParentWindow(QWidget* parent) { parent_ = parent; }

void QtDialogs::shutdown() { gate_.close(); }

QWidget* QtDialogs::owner() const {
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w = active ? active->parentWidget() : nullptr; w && parent_; w = w->parentWidget())
        if (w == parent_)
            return active;
    return parent_.data();
}

void QtDialogs::message(const std::string& text, Icon icon) {
    gate_.call<Answer>([this, text, icon] { return showBox(text, icon, Buttons::Ok); }, Answer::No);
}

Answer QtDialogs::askYesNo(const std::string& text, Icon icon) {
    return gate_.call<Answer>([this, text, icon] { return showBox(text, icon, Buttons::YesNo); }, Answer::No);
}

Answer QtDialogs::askYesNoDefaultNo(const std::string& text, Icon icon) {
    return gate_.call<Answer>([this, text, icon] { return showBox(text, icon, Buttons::NoYes); }, Answer::No);
}

Answer QtDialogs::askYesNoCancel(const std::string& text, Icon icon) {
    return gate_.call<Answer>([this, text, icon] { return showBox(text, icon, Buttons::YesNoCancel); }, Answer::No);
}

void QtDialogs::openUrl(const std::string& url) {
    gate_.post([url] {
        // Built tolerantly so that an escape already in the address ("%20" in the mail
        // subject) reaches the mail program as written, not encoded twice.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    });
}

std::string QtDialogs::openFile(const FileDialogOptions& options) { return fileDialog(options, false); }

std::string QtDialogs::saveFile(const FileDialogOptions& options) { return fileDialog(options, true); }

std::string QtDialogs::fileDialog(const FileDialogOptions& options, bool save) {
    if (!gate_.isOpen())
        return {};
    const ActivationBack back(parent_.data());
    QFileDialog dialog(parent_.data(), QString::fromStdString(options.title));
    dialog.setObjectName(save ? QStringLiteral("saveFileDialog") : QStringLiteral("openFileDialog"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is the program's own ("File exist! Overwritten?").
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = NameFilters(options.patterns);
    dialog.setNameFilters(filters);
    if (options.selected >= 0 && options.selected < filters.size())
        dialog.selectNameFilter(filters[options.selected]);
    if (!options.proposedName.empty())
        dialog.selectFile(QString::fromStdString(options.proposedName));
    const int result = dialog.exec();
    FocusAnnouncer::after(parent_.data());
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst().toStdString();
}

std::optional<std::string> QtDialogs::prompt(const std::string& title, const std::string& message,
                                             const std::string& text, const std::string& hint) {
    if (!gate_.isOpen())
        return std::nullopt;
    const ActivationBack back(parent_.data());
    QInputDialog dialog(parent_.data());
    dialog.setObjectName(QStringLiteral("promptDialog"));
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setLabelText(QString::fromStdString(message));
    dialog.setTextValue(QString::fromStdString(text));
    // Without a label the field would be announced as nothing but "edit text".
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setObjectName(QStringLiteral("promptField"));
        field->setAccessibleName(QString::fromStdString(message.empty() ? title : message));
        field->setAccessibleDescription(QString::fromStdString(hint));
        field->setToolTip(QString::fromStdString(hint));
    }
    const int result = dialog.exec();
    FocusAnnouncer::after(parent_.data());
    if (result != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

Answer QtDialogs::showBox(const std::string& text, Icon icon, Buttons buttons) {
    const bool question = buttons != Buttons::Ok;
    const bool withCancel = buttons == Buttons::YesNoCancel;
    const ActivationBack back(owner());
    // On the heap: the window it opens over may close, and delete it, while it waits.
    QPointer<QMessageBox> box = new QMessageBox(ToQtIcon(icon), QString::fromLatin1(kProgramTitle),
                                                QString::fromStdString(text), QMessageBox::NoButton, owner());
    // Texts carry device data and file names: never let Qt guess them to be markup.
    box->setTextFormat(Qt::PlainText);
    if (question) {
        box->setStandardButtons(withCancel ? (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                           : (QMessageBox::Yes | QMessageBox::No));
        box->setDefaultButton(buttons == Buttons::NoYes ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    // exec() gives the button pressed; Escape and the close box give the box's escape
    // button (Cancel where offered, else No, else OK), so every way out has a button.
    const int pressed = box->exec();
    delete box.data();
    switch (pressed) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        return withCancel ? Answer::Cancel : (question ? Answer::No : Answer::Ok);
    }
}

} // namespace vantor
