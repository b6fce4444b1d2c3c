/*
 * Builds a fixed-size blue window that asks one question through a list of three answers, with a
 * second list of hardware models that is shown only while the demonstration answer is chosen. The
 * start button and the close box both end in finish, which records the first ending, emits
 * finished once and hides the window. Until then result_ stays CannotOpen. The chosen answer and
 * model are not passed with the signal; they stay in the two lists.
 */
#include "ui/FirstStartWindow.h"

#include "app/ProgramSettings.h"
#include "ui/Fonts.h"
#include "ui/LinkLabel.h"
#include "ui/Links.h"
#include "ui/LogoImage.h"
#include "ui/TextAccessibles.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace vantor {

namespace {

// The window's blue, set on the window itself and on every label so the labels blend into it.
const QColor kBackground(0, 0, 160);
// Index of the demonstration entry in answers_, so it must follow the order of the entries added
// to that list.
constexpr int kDemoAnswer = 1;

// White text on the window's blue; the disabled text colour is set too, so a disabled label reads
// the same as an enabled one.
void WhiteOnBlue(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, kBackground);
    // Disabled texts keep the colours; the model label is disabled while hidden anyway.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::white);
    widget.setPalette(palette);
}

// Unlike the shared label maker, this one sets the accessible name once from the text, so it does
// not follow later text changes.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(text);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    WhiteOnBlue(*label);
    return label;
}

} // namespace

// CustomizeWindowHint turns off the default title-bar buttons, so only the title, system menu and
// close box listed here appear.
FirstStartWindow::FirstStartWindow(const QString& logoPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Window_Firstart"));
    InstallTextAccessibles();
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    // Every child below is placed at absolute coordinates inside this 460x390 area.
    setFixedSize(460, 390);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    // Without auto-fill the Window colour of the palette would not be painted behind the children.
    setAutoFillBackground(true);

    auto* question = MakeLabel(this, "firstStartQuestion", QStringLiteral("It's the frist start to CFG-Tarvel?"),
                               QRect(10, 70, 440, 40));
    question->setAlignment(Qt::AlignCenter);
    question->setFont(ProgramFont(FontRole::Heavy));

    answers_ = new QComboBox(this);
    answers_->setObjectName(QStringLiteral("firstStartAnswers"));
    answers_->setAccessibleName(question->text());
    question->setBuddy(answers_);
    answers_->addItems({QStringLiteral("Yes, i have a hardware and start please."),
                        QStringLiteral("Yes, i don't have hardware and start DEMO"), QStringLiteral("No, it's fail.")});
    // Starts on the first answer, which is not the demonstration one, so the model list starts
    // hidden.
    answers_->setCurrentIndex(0);
    answers_->setGeometry(20, 120, 420, 20);

    modelLabel_ = MakeLabel(this, "firstStartModelLabel", QStringLiteral("Hardware:"), QRect(20, 160, 420, 20));

    models_ = new QComboBox(this);
    models_->setObjectName(QStringLiteral("firstStartModels"));
    models_->setAccessibleName(modelLabel_->text());
    modelLabel_->setBuddy(models_);
    models_->addItems(
        {QStringLiteral("Vantor RK9 - Rack device (9 Presets)"),
         QStringLiteral("Vantor TB6 - Device with phonix contact (6 Presets, 1 Gainreduction, 1 Relaisout)")});
    // Index -1 leaves no model chosen until the person picks one.
    models_->setCurrentIndex(-1);
    models_->setGeometry(20, 180, 420, 20);

    // Called by hand before connecting, so the model gadgets take their starting state without a
    // signal being needed.
    answerChanged(answers_->currentIndex());
    connect(answers_, &QComboBox::currentIndexChanged, this, &FirstStartWindow::answerChanged);

    auto* start = new QPushButton(QStringLiteral("Start with the options"), this);
    start->setObjectName(QStringLiteral("firstStartButton"));
    start->setAccessibleName(start->text());
    start->setAutoDefault(true);
    start->setFont(ProgramFont(FontRole::Heavy));
    start->setGeometry(20, 230, 420, 40);
    // Always records Start; which answer was chosen is left in answers_.
    connect(start, &QPushButton::clicked, this, [this] { finish(FirstStartAnswer::Start); });

    MakeLabel(this, "firstStartMadeBy", QStringLiteral("Made by"), QRect(290, 300, 60, 20));

    const QImage image = LoadLogo(logoPath);
    // A logo that cannot be loaded simply leaves the picture out; the rest of the window is
    // unchanged.
    if (!image.isNull()) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("firstStartLogo"));
        picture->setAccessibleName(QStringLiteral("Brekka"));
        picture->setPixmap(QPixmap::fromImage(image));
        // Scaled to the 152x45 box, whatever the image's own size.
        picture->setScaledContents(true);
        picture->setGeometry(290, 320, 152, 45);
    }

    // Shows the product address only; a click has no action here (the About window
    // is where the links open).
    auto* web = new LinkLabel(QString::fromLatin1(kProductPageText), this);
    web->setObjectName(QStringLiteral("firstStartWebLink"));
    web->setToolTip(QStringLiteral("Weblink zu Brekka"));
    web->setGeometry(290, 370, 140, 20);
    WhiteOnBlue(*web);

    TextFit::keep(*this, true);
    KeepWithinScreen(*this, false);
    CenterOnScreen(*this);
}

// Hidden and disabled together, so neither the keyboard nor assistive tools reach the model list;
// its current index is kept while it is hidden.
void FirstStartWindow::answerChanged(int index) {
    // Only the demonstration answer asks for a model; the list keeps its choice.
    const bool demo = index == kDemoAnswer;
    modelLabel_->setVisible(demo);
    modelLabel_->setEnabled(demo);
    models_->setVisible(demo);
    models_->setEnabled(demo);
}

void FirstStartWindow::finish(FirstStartAnswer result) {
    // Only the first ending counts. For example, after the start button sets Start, a later close
    // finds result_ no longer CannotOpen and returns, so finished is emitted at most once.
    if (result_ != FirstStartAnswer::CannotOpen)
        return;
    result_ = result;
    emit finished(result);
    hide();
}

void FirstStartWindow::closeEvent(QCloseEvent* event) {
    // The close is accepted; finish records Closed only if nothing has ended the window before.
    event->accept();
    finish(FirstStartAnswer::Closed);
}

} // namespace vantor
