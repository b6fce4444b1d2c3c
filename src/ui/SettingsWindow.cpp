#include "ui/SettingsWindow.h"

#include "app/SaveSerialSettings.h"
#include "app/Views.h"
#include "link/SerialChoices.h"
#include "ui/Fonts.h"
#include "ui/Gadgets.h"
#include "ui/TextAccessibles.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace vantor {

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

void Fill(QComboBox& list, SerialChoiceList choices) {
    list.clear();
    for (const SerialChoice& choice : choices) {
        list.addItem(QString::fromUtf8(choice.text), QVariant::fromValue<qlonglong>(choice.value));
    }
}

void ShowRow(QLabel& label, QComboBox& list, bool shown) {
    label.setHidden(!shown);
    list.setHidden(!shown);
}

} // namespace

SettingsWindow::SettingsWindow(Dialogs& dialogs, SettingsWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("Window_Settings"));
    InstallTextAccessibles();
    setWindowTitle(QString());
    // The caption stays empty; a screen reader names the window by this.
    setAccessibleName(QStringLiteral("Settings"));
    setFixedSize(kWidth, kHeight);
    setFont(ProgramFont(FontRole::Gadget));

    QLabel* portLabel = addLabel("portLabel", QStringLiteral("USB Connection Port"), QRect(10, 10, 150, 25));
    portList_ = addList("portList", *portLabel, QRect(170, 10, 100, 25));
    // A port the search cannot find is typed in: a serial port shared over the network
    // (tcp://HOST:PORT, rfc2217://HOST:PORT) or a device by another name. Typing picks
    // an entry that has the text, or else names a port of its own; it adds no entry.
    portList_->setEditable(true);
    portList_->setInsertPolicy(QComboBox::NoInsert);
    portList_->lineEdit()->setAccessibleName(portLabel->text());
    directConnectBox_ =
        addSwitch("directConnectBox", QStringLiteral("Direct connect after start"), QRect(10, 50, 260, 25));
    directRefreshBox_ =
        addSwitch("directRefreshBox", QStringLiteral("Direct load from device"), QRect(10, 80, 260, 25));

    QLabel* baudLabel = addLabel("baudLabel", QStringLiteral("Serial Baud"), QRect(280, 10, 150, 25));
    baudList_ = addList("baudList", *baudLabel, QRect(440, 10, 100, 25));
    QLabel* dataBitsLabel = addLabel("dataBitsLabel", QStringLiteral("Databits"), QRect(280, 40, 150, 25));
    dataBitsList_ = addList("dataBitsList", *dataBitsLabel, QRect(440, 40, 100, 25));
    QLabel* stopBitsLabel = addLabel("stopBitsLabel", QStringLiteral("Stopbits"), QRect(280, 70, 150, 25));
    stopBitsList_ = addList("stopBitsList", *stopBitsLabel, QRect(440, 70, 100, 25));
    QLabel* parityLabel = addLabel("parityLabel", QStringLiteral("Parity"), QRect(280, 100, 150, 25));
    parityList_ = addList("parityList", *parityLabel, QRect(440, 100, 100, 25));
    QLabel* handshakeLabel = addLabel("handshakeLabel", QStringLiteral("Handshake"), QRect(280, 130, 150, 25));
    handshakeList_ = addList("handshakeList", *handshakeLabel, QRect(440, 130, 150, 25));

    // Hidden rows keep their lists, and saving reads them, so a normal user's save
    // writes back the line parameters as they were.
    const bool lineShown = setup_.serviceLevel != ServiceLevel::Normal;
    ShowRow(*baudLabel, *baudList_, lineShown);
    ShowRow(*dataBitsLabel, *dataBitsList_, lineShown);
    ShowRow(*stopBitsLabel, *stopBitsList_, lineShown);
    ShowRow(*parityLabel, *parityList_, lineShown);
    ShowRow(*handshakeLabel, *handshakeList_, setup_.serviceLevel == ServiceLevel::Full);
    // Before centring: the window may grow to hold what its lists show.
    Fill(*baudList_, BaudChoices());
    Fill(*parityList_, ParityChoices());
    Fill(*dataBitsList_, DataBitsChoices());
    Fill(*stopBitsList_, StopBitsChoices());
    Fill(*handshakeList_, HandshakeChoices());
    TextFit::keep(*this, true);
    KeepWithinScreen(*this, false);
    CloseOnEscape(*this);

    if (parent) {
        // setGeometry places the client area; CenterOver's move() places the frame,
        // which for a captioned window is off by the frame's width.
        QRect area(QPoint(0, 0), size());
        area.moveCenter(parent->mapToGlobal(parent->rect().center()));
        setGeometry(area);
    }
}

QLabel* SettingsWindow::addLabel(const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

QComboBox* SettingsWindow::addList(const char* name, QLabel& label, const QRect& geometry) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(name));
    LabelGadget(label, *list);
    list->setGeometry(geometry);
    return list;
}

QCheckBox* SettingsWindow::addSwitch(const char* name, const QString& text, const QRect& geometry) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(text);
    box->setGeometry(geometry);
    return box;
}

void SettingsWindow::SerialPortSettings() {
    // The search's list alone may lack the port in use (a stable link, an adapter
    // plugged in later), which then could neither be seen nor kept.
    portList_->clear();
    const std::vector<std::string> present = PortChoices(setup_.detectedPorts, setup_.currentPort, setup_.portFolders);
    for (const std::string& name : present) {
        portList_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }
    // A configured port that is unplugged now stays on offer (and selected), so that
    // saving keeps it unless the person picks another.
    const std::string& configured = setup_.settings.serial.port;
    if (!configured.empty() && std::find(present.begin(), present.end(), configured) == present.end()) {
        portList_->addItem(QString::fromStdString(configured + kNotPresentMark), QString::fromStdString(configured));
    }
    Fill(*baudList_, BaudChoices());
    Fill(*parityList_, ParityChoices());
    Fill(*dataBitsList_, DataBitsChoices());
    Fill(*stopBitsList_, StopBitsChoices());
    Fill(*handshakeList_, HandshakeChoices());
}

void SettingsWindow::MatchSettings() {
    const ProgramSettings& settings = setup_.settings;
    // A list selects its first entry when filled; -1 undoes that where nothing matches.
    portList_->setCurrentIndex(portList_->findData(QString::fromStdString(settings.serial.port)));
    const SerialSelection selection = MatchSerialParams(settings.serial);
    baudList_->setCurrentIndex(selection.baud);
    parityList_->setCurrentIndex(selection.parity);
    dataBitsList_->setCurrentIndex(selection.dataBits);
    stopBitsList_->setCurrentIndex(selection.stopBits);
    handshakeList_->setCurrentIndex(selection.handshake);
    directConnectBox_->setChecked(settings.directconnect == 1);
    directRefreshBox_->setChecked(settings.directrefresh == 1);
}

ProgramSettings SettingsWindow::chosenSettings() const {
    ProgramSettings chosen = setup_.settings;
    SerialSelection selection;
    selection.baud = baudList_->currentIndex();
    selection.parity = parityList_->currentIndex();
    selection.dataBits = dataBitsList_->currentIndex();
    selection.stopBits = stopBitsList_->currentIndex();
    selection.handshake = handshakeList_->currentIndex();
    chosen.serial = SelectedSerialParams(setup_.settings.serial, selection);
    // An entry's text may carry the "not present" mark; its data is the bare name.
    const QString typed = portList_->currentText().trimmed();
    const int entry = portList_->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        chosen.serial.port = portList_->itemData(entry).toString().toStdString();
    } else if (!typed.isEmpty()) {
        chosen.serial.port = typed.toStdString();
    }
    chosen.directconnect = directConnectBox_->isChecked() ? 1 : 0;
    chosen.directrefresh = directRefreshBox_->isChecked() ? 1 : 0;
    return chosen;
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // The question runs a nested event loop, in which a second close must not ask again.
    if (asking_ || !askAndSave()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool SettingsWindow::askAndSave() {
    asking_ = true;
    const Answer answer = dialogs_.askYesNoCancel("Current Setting save?", Icon::None);
    asking_ = false;
    if (answer == Answer::Cancel) {
        return false;
    }
    if (answer != Answer::Yes) {
        return true;
    }
    const ProgramSettings chosen = chosenSettings();
    if (const SaveResult saved = SaveSerialSettings(setup_.settingsPath, chosen); !saved) {
        // The settings in memory stay as they were: the next connect uses what the
        // file still says.
        if (setup_.reportError) {
            setup_.reportError("Can't create setting data on your system\n" + setup_.settingsPath + ": " +
                               SaveErrorText(saved));
        }
        return true;
    }
    setup_.settings = chosen;
    if (setup_.onSaved) {
        setup_.onSaved(chosen);
    }
    return true;
}

} // namespace vantor
