#include "ui/QtDialogs.h"

#include "app/ProgramSettings.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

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

} // namespace

QtDialogs::QtDialogs() : context_(std::make_unique<QObject>()), gate_(context_.get()) {}

QtDialogs::~QtDialogs() {
    gate_.close();
}

void QtDialogs::setParentWindow(QWidget* parent) {
    parent_ = parent;
}

void QtDialogs::shutdown() {
    gate_.close();
}

void QtDialogs::message(const std::string& text, Icon icon) {
    gate_.call<Answer>([this, text, icon] { return showBox(text, icon, false, false); }, Answer::No);
}

Answer QtDialogs::askYesNo(const std::string& text, Icon icon) {
    return gate_.call<Answer>([this, text, icon] { return showBox(text, icon, true, false); }, Answer::No);
}

Answer QtDialogs::askYesNoCancel(const std::string& text, Icon icon) {
    return gate_.call<Answer>([this, text, icon] { return showBox(text, icon, true, true); }, Answer::No);
}

void QtDialogs::openUrl(const std::string& url) {
    gate_.post([url] {
        // Built tolerantly so that an escape already in the address ("%20" in the mail
        // subject) reaches the mail program as written, not encoded twice.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    });
}

Answer QtDialogs::showBox(const std::string& text, Icon icon, bool question, bool withCancel) {
    QMessageBox box(ToQtIcon(icon), QString::fromLatin1(kProgramTitle), QString::fromStdString(text),
                    QMessageBox::NoButton, parent_.data());
    // Texts carry device data and file names: never let Qt guess them to be markup.
    box.setTextFormat(Qt::PlainText);
    if (question) {
        box.setStandardButtons(withCancel ? (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                          : (QMessageBox::Yes | QMessageBox::No));
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        // Closing the box with Escape or its close box counts as No (as Cancel when offered).
        return withCancel ? Answer::Cancel : (question ? Answer::No : Answer::Ok);
    }
}

} // namespace vantor
