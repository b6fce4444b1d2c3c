/*
 * Builds a fixed-size, frameless About window on a 500 by 240 area, with every control at fixed
 * coordinates. It shows the program title and a credit line. Two buttons and an underlined link
 * open addresses through Dialogs, and a Close button closes it. Colour gives each label its own
 * painted background. The window closes only through closeByButton, which sets closing_ before
 * close() so that closeEvent accepts it; any other close request is ignored.
 */
#include "ui/AboutWindow.h"

#include "app/ProgramSettings.h"
#include "app/Views.h"
#include "ui/Fonts.h"
#include "ui/LinkLabel.h"
#include "ui/Links.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace vantor {

namespace {

// Shown after "written by " in the credit line.
constexpr const char* kAuthor = "Jonas Brekka";
// The red of the title and the orange of the link, each as light as text on white may
// be to stay readable (4.5:1): pure red (4.0:1) and (255, 128, 0) (2.5:1) are not.
const QColor kTitleRed(225, 0, 0);
const QColor kLinkOrange(180, 90, 0);

// Without autofill the Window colour is not painted, and a child label shows its parent's
// background instead.
void Colour(QWidget& widget, const QColor& text, const QColor& background) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, background);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The accessible name repeats the caption. With autoDefault, Enter presses whichever button has
// focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    button->setAutoDefault(true);
    button->setFont(ProgramFont(FontRole::Large));
    button->setGeometry(geometry);
    return button;
}

} // namespace

AboutWindow::AboutWindow(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint), dialogs_(dialogs) {
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QString());
    // No caption to read; a screen reader names the window by this.
    setAccessibleName(QStringLiteral("About"));
    setFixedSize(500, 240);
    Colour(*this, Qt::white, QColor(10, 10, 10));

    auto* title = new QLabel(QString::fromLatin1(kProgramTitle), this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setAccessibleName(title->text());
    // Plain text format shows the title exactly as written, never as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    title->setFont(ProgramFont(FontRole::Title));
    title->setGeometry(10, 10, 480, 40);
    Colour(*title, kTitleRed, Qt::white);

    auto* credit = new QLabel(QStringLiteral("written by ") + QString::fromLatin1(kAuthor), this);
    credit->setObjectName(QStringLiteral("aboutCredit"));
    credit->setAccessibleName(credit->text());
    credit->setTextFormat(Qt::PlainText);
    credit->setAlignment(Qt::AlignCenter);
    credit->setFont(ProgramFont(FontRole::Large));
    credit->setGeometry(125, 60, 250, 30);
    Colour(*credit, Qt::black, Qt::white);

    auto* service = MakeButton(this, "serviceButton", QStringLiteral("Servicerequest"), QRect(10, 100, 230, 30));
    // These handlers use the Dialogs held by reference, so dialogs_ must outlive this window.
    connect(service, &QPushButton::clicked, this, [this] { dialogs_.openUrl(kServiceMailUrl); });
    auto* project = MakeButton(this, "projectButton", QStringLiteral("Project Site"), QRect(260, 100, 230, 30));
    connect(project, &QPushButton::clicked, this, [this] { dialogs_.openUrl(kProductPageUrl); });

    // The underline and orange colour make this label read as a link; its clicked signal opens the
    // address.
    auto* web = new LinkLabel(QString::fromLatin1(kMakerSiteText), this);
    web->setObjectName(QStringLiteral("aboutWebLink"));
    QFont linkFont = ProgramFont(FontRole::Large);
    linkFont.setUnderline(true);
    web->setFont(linkFont);
    web->setAlignment(Qt::AlignCenter);
    web->setGeometry(165, 160, 170, 25);
    Colour(*web, kLinkOrange, Qt::white);
    connect(web, &LinkLabel::clicked, this, [this] { dialogs_.openUrl(kMakerSiteUrl); });

    auto* close = MakeButton(this, "aboutCloseButton", QStringLiteral("Close"), QRect(125, 200, 250, 30));
    connect(close, &QPushButton::clicked, this, &AboutWindow::closeByButton);
    // Space or Enter right after opening must not start the mail program.
    close->setFocus(Qt::OtherFocusReason);
    TextFit::keep(*this, false);
    KeepWithinScreen(*this, false);
}

void AboutWindow::closeByButton() {
    // Set before close() so that the closeEvent it triggers is accepted. Nothing resets it
    // afterwards.
    closing_ = true;
    close();
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    // Only the "Close" button closes it; the window-close key is not for this window.
    if (!closing_) {
        // Ignoring the event keeps the window open for any close not started by the button.
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vantor
