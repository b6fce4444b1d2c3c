/*
 * Shows one fixed-size borderless dialog with a message, a progress bar and one button, and lets
 * any thread drive it through QtProgressView. The view posts every call through GuiGate, where
 * openWith shows the window, applyUpdate moves the bar and closeWindow hides it. The atomic open_
 * is shared by all three calls and is read from any thread through isOpen. When the user ends the
 * window with its button or a close event, open_ is cleared and closedByUser is emitted; when the
 * program closes it, the window is only hidden.
 */
#include "ui/ProgressWindow.h"

#include "app/ProgramSettings.h"
#include "ui/Fonts.h"
#include "ui/Gadgets.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace vantor {

namespace {
// 470 wide fits a 20-pixel margin, the 430-pixel-wide children, and another 20-pixel margin.
constexpr int kWidth = 470;
constexpr int kHeight = 300;
} // namespace

// Qt::Dialog makes the widget its own top-level window over the parent rather than a widget
// embedded in it.
ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint), message_(new QLabel(this)),
      status_(new QLabel(QStringLiteral("Status:"), this)), bar_(new QProgressBar(this)),
      button_(new QPushButton(this)) {
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(QString::fromLatin1(kProgramTitle) + QStringLiteral(" Progress"));
    setFixedSize(kWidth, kHeight);

    message_->setObjectName(QStringLiteral("progressMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setFont(ProgramFont(FontRole::Message));
    message_->setGeometry(20, 20, 430, 60);
    // The texts take the palette's colours: black on a light desktop, light on a dark
    // one, where fixed black would be unreadable.

    status_->setObjectName(QStringLiteral("progressStatus"));
    // The label's accessible name is its own text, "Status:".
    status_->setAccessibleName(status_->text());
    status_->setTextFormat(Qt::PlainText);
    status_->setGeometry(20, 180, 430, 25);

    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setAccessibleName(QStringLiteral("Progress"));
    // A range of 0 to 100 lets applyUpdate pass a percent straight through; QProgressBar ignores
    // values outside the range.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(20, 210, 430, 30);

    button_->setObjectName(QStringLiteral("progressButton"));
    button_->setGeometry(20, 260, 430, 20);
    // autoDefault lets Enter press the button once it has the focus.
    button_->setAutoDefault(true);
    connect(button_, &QPushButton::clicked, this, &ProgressWindow::buttonPressed);
    // No close box on a borderless window: Escape is the keyboard's way to what it would do.
    CloseOnEscape(*this);
    TextFit::keep(*this, false);
    KeepWithinScreen(*this, false);
}

void ProgressWindow::openWith(const QString& message, bool buttonDisabled, const QString& buttonText) {
    SetNews(*message_, message);
    button_->setText(buttonText);
    button_->setAccessibleName(buttonText);
    button_->setEnabled(!buttonDisabled);
    // Every opening starts the bar again at 0, whatever the last transfer reached.
    bar_->setValue(0);
    if (parentWidget())
        CenterOver(*this, *parentWidget());
    // open_ is set before show, so an isOpen call from another thread already sees the window as
    // open.
    open_ = true;
    show();
    raise();
}

void ProgressWindow::applyUpdate(int percent, bool buttonDisabled) {
    // Updates queued after the window closed arrive here and are dropped.
    if (!open_)
        return;
    bar_->setValue(percent);
    if (buttonDisabled != lastAppliedDisabled_) {
        button_->setEnabled(!buttonDisabled);
        lastAppliedDisabled_ = buttonDisabled;
    }
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // The window is kept for the next transfer; closing only hides it. The program
    // itself closes it by hiding, so a close event comes from the user.
    event->accept();
    // exchange returns the previous value, so closedByUser is emitted only when the window was
    // open, and at most once.
    if (open_.exchange(false))
        emit closedByUser();
}

void ProgressWindow::buttonPressed() {
    if (!open_)
        return;
    // open_ is cleared before the signal, so its handlers already see isOpen as false.
    closeWindow();
    emit closedByUser();
}

void ProgressWindow::closeWindow() {
    open_ = false;
    hide();
}

QtProgressView::QtProgressView(ProgressWindow& window) : window_(window), gate_(&window) {}

void QtProgressView::open(const ProgressOptions& options) {
    // The strings are converted to QString while the lambda is built, in the calling thread; only
    // copies are posted.
    gate_.post([this, message = QString::fromStdString(options.message), disabled = !options.buttonEnabled,
                text = QString::fromStdString(options.buttonText)] { window_.openWith(message, disabled, text); });
}

void QtProgressView::update(int percent, bool buttonDisabled) {
    gate_.post([this, percent, buttonDisabled] { window_.applyUpdate(percent, buttonDisabled); });
}

void QtProgressView::close() {
    gate_.post([this] { window_.closeWindow(); });
}

// The view counts as open only when both the gate and the window are open.
bool QtProgressView::isOpen() { return gate_.isOpen() && window_.isOpen(); }

void QtProgressView::shutdown() { gate_.close(); }

} // namespace vantor
