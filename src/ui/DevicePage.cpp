/*
 * Lays out the Main tab at fixed positions: three address fields, the amplifier port row behind a
 * default-port box, the two configuration buttons, the information labels and the communication
 * monitor. The setters and getters move values between a device record and these gadgets and hold
 * no copy of their own. The port row shows only while the box is unchecked. When the box is
 * toggled outside setAmpPort, defaultPortToggled also rewrites the port; setAmpPort sets the box
 * silently and shows or hides the row itself. showServiceLevel reveals the monitor and extra
 * labels for the service views.
 */
#include "ui/DevicePage.h"

#include "ui/Gadgets.h"
#include "ui/Ipv4Edit.h"
#include "ui/MonitorView.h"
#include "ui/TextFit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QValidator>

#include <algorithm>

namespace vantor {

namespace {

// The field's accessible name is the same text as its visible label, so a screen reader names it
// as the label reads.
Ipv4Edit* MakeAddressField(QWidget* page, const char* name, const QRect& geometry, const QString& labelText) {
    auto* field = Place(new Ipv4Edit(page), name, geometry, FontRole::Gadget);
    field->setAccessibleFieldName(labelText);
    return field;
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// The amplifier port as typed: digits only, and a keystroke that would go past the
// highest port is refused. Blank and 0 may stand while the person types (deleting
// the 1 of "10" leaves one); a write refuses them.
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Checks run cheapest first: more than five characters, or any non-digit, is refused before
    // toInt runs. Leading zeros pass, so "00080" reads as port 80.
    State validate(QString& input, int&) const override {
        if (input.size() > 5 || !std::all_of(input.begin(), input.end(),
                                             [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            return Invalid;
        if (input.isEmpty())
            return Intermediate;
        const int port = input.toInt();
        // A keystroke that takes the number past kHighestAmpPort is refused outright, so the typed
        // text never exceeds it.
        if (port > kHighestAmpPort)
            return Invalid;
        // Intermediate text stays in the field, so ampPortText can return "" or "0"; only 1 up to
        // the highest port is Acceptable.
        return port < 1 ? Intermediate : Acceptable;
    }
};

} // namespace

DevicePage::DevicePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainPage"));
    // Fields are constructed in the order Tab visits them: device address, netmask, amplifier
    // address, then the box and the port field. Labels take no focus.
    deviceIp_ = MakeAddressField(this, "deviceIpField", QRect(190, 10, 170, 25), QStringLiteral("Vantor IP"));
    auto* deviceIpLabel = MakeLabel(this, "deviceIpLabel", QStringLiteral("Vantor IP"), QRect(20, 10, 160, 30),
                                    FontRole::Label, Qt::AlignRight);
    auto* netmaskLabel = MakeLabel(this, "netmaskLabel", QStringLiteral("Vantor Netmask"), QRect(380, 10, 180, 30),
                                   FontRole::Label, Qt::AlignRight);
    netmask_ = MakeAddressField(this, "netmaskField", QRect(570, 10, 170, 25), QStringLiteral("Vantor Netmask"));
    auto* ampIpLabel = MakeLabel(this, "ampIpLabel", QStringLiteral("AMP IP"), QRect(20, 90, 160, 30), FontRole::Label,
                                 Qt::AlignRight);
    ampIp_ = MakeAddressField(this, "ampIpField", QRect(190, 90, 170, 25), QStringLiteral("AMP IP"));
    deviceIpLabel->setBuddy(deviceIp_);
    netmaskLabel->setBuddy(netmask_);
    ampIpLabel->setBuddy(ampIp_);

    defaultPortBox_ = MakeCheckBox(this, "defaultPortBox", QStringLiteral("AMP default port"), QRect(190, 120, 170, 25),
                                   FontRole::Gadget);
    // Checked at the start, which matches the port label and field being hidden just below. No
    // toggled handler runs here, because the connection is made on the next line.
    defaultPortBox_->setChecked(true);
    connect(defaultPortBox_, &QCheckBox::toggled, this, &DevicePage::defaultPortToggled);

    ampPortLabel_ = MakeLabel(this, "ampPortLabel", QStringLiteral("AMP PORT"), QRect(380, 120, 180, 30),
                              FontRole::Label, Qt::AlignRight);
    ampPortLabel_->hide();
    ampPortField_ = Place(new QLineEdit(this), "ampPortField", QRect(570, 120, 170, 25), FontRole::Gadget);
    // The validator is parented to the field, so it is deleted with it.
    ampPortField_->setValidator(new PortValidator(ampPortField_));
    ampPortField_->setToolTip(QStringLiteral("Communication port from Tarvel to AMP"));
    LabelGadget(*ampPortLabel_, *ampPortField_);
    ampPortField_->hide();

    // A frame drawn around the amplifier rows, not a container: the rows keep their
    // page positions, and it stays beneath them so they take the clicks.
    auto* frame = Place(new QGroupBox(QStringLiteral("Amplifier Settings"), this), "ampFrame", QRect(10, 60, 740, 100),
                        FontRole::Default);
    frame->setAccessibleName(frame->title());
    frame->lower();

    reloadButton_ =
        MakeButton(this, "reloadButton", QStringLiteral("Reload Config"), QRect(10, 240, 220, 40), FontRole::Gadget);
    programButton_ = MakeButton(this, "programButton", QStringLiteral("PROGRAMMED Config"), QRect(670, 240, 220, 40),
                                FontRole::Gadget);
    connect(reloadButton_, &QPushButton::clicked, this, &DevicePage::reloadClicked);
    connect(programButton_, &QPushButton::clicked, this, &DevicePage::programClicked);

    // The information labels share the default font and take starting texts, which setInfoTexts
    // later replaces whole.
    const auto info = [this](const char* name, const char* text, const QRect& geometry) {
        return MakeLabel(this, name, QString::fromLatin1(text), geometry, FontRole::Default);
    };
    serialLabel_ = info("serialLabel", "Serial: ", QRect(10, 290, 150, 20));
    firmwareLabel_ = info("firmwareLabel", "Firmware: ", QRect(10, 310, 150, 20));
    hardwareLabel_ = info("hardwareLabel", "Hardware: ", QRect(165, 310, 150, 20));
    temperatureLabel_ = info("temperatureLabel", "Board Temp: -C", QRect(320, 310, 150, 20));
    internalNameLabel_ = info("internalNameLabel", "Intername", QRect(10, 330, 150, 20));
    chipLabel_ = info("chipLabel", "Chip:", QRect(165, 330, 150, 20));
    clockLabel_ = info("clockLabel", "CPU Clock:", QRect(320, 330, 150, 20));
    // These three appear only at ServiceLevel::Full, and showServiceLevel never hides them again.
    internalNameLabel_->hide();
    chipLabel_->hide();
    clockLabel_->hide();

    monitor_ = Place(new MonitorView(this), "monitor", QRect(10, 355, 890, 140), FontRole::Default);
    monitor_->setAccessibleName(QStringLiteral("Communication monitor"));
    TextFit::keep(*this, false);
}

void DevicePage::setAddresses(uint32_t deviceIp, uint32_t netmask, uint32_t ampIp) {
    deviceIp_->setValue(deviceIp);
    netmask_->setValue(netmask);
    ampIp_->setValue(ampIp);
}

void DevicePage::setDeviceAddresses(uint32_t deviceIp, uint32_t netmask) {
    deviceIp_->setValue(deviceIp);
    netmask_->setValue(netmask);
}

void DevicePage::setAmpIp(uint32_t ampIp) { ampIp_->setValue(ampIp); }

uint32_t DevicePage::deviceIp() const { return deviceIp_->value(); }
uint32_t DevicePage::netmask() const { return netmask_->value(); }
uint32_t DevicePage::ampIp() const { return ampIp_->value(); }

void DevicePage::setAmpPort(const QString& text, bool defaultPort) {
    FillKeepingCursor(*ampPortField_, text); // unchanged is no news to a screen reader
    {
        // The box's own rule would overwrite the port with 1234; here the record decides.
        const QSignalBlocker quiet(defaultPortBox_);
        defaultPortBox_->setChecked(defaultPort);
    }
    // The row visibility is set here by hand, because the blocker keeps defaultPortToggled from
    // running. The field keeps the record's text even while the box is checked.
    ampPortLabel_->setVisible(!defaultPort);
    ampPortField_->setVisible(!defaultPort);
}

QString DevicePage::ampPortText() const { return ampPortField_->text(); }

bool DevicePage::defaultPortChecked() const { return defaultPortBox_->isChecked(); }

// Each label's whole text is replaced, prefix included. The hidden labels are filled too, so they
// are ready when they show.
void DevicePage::setInfoTexts(const DeviceInfoTexts& info) {
    serialLabel_->setText(Utf8(info.serial));
    chipLabel_->setText(Utf8(info.chipset));
    clockLabel_->setText(Utf8(info.cpuClock));
    firmwareLabel_->setText(Utf8(info.firmware));
    hardwareLabel_->setText(Utf8(info.hardware));
    internalNameLabel_->setText(Utf8(info.internalName));
}

void DevicePage::setTemperatureText(const QString& text) { temperatureLabel_->setText(text); }

void DevicePage::setConfigButtonsEnabled(bool enabled) {
    reloadButton_->setEnabled(enabled);
    programButton_->setEnabled(enabled);
}

void DevicePage::showServiceLevel(ServiceLevel level) {
    // Normal hides the monitor and the temperature, and every other level shows them. A later
    // Normal leaves the three Full labels visible.
    const bool extended = level != ServiceLevel::Normal;
    monitor_->setVisible(extended);
    temperatureLabel_->setVisible(extended);
    if (level == ServiceLevel::Full) {
        internalNameLabel_->show();
        chipLabel_->show();
        clockLabel_->show();
    }
}

// Runs for box changes made outside setAmpPort's blocker.
void DevicePage::defaultPortToggled(bool checked) {
    if (checked) {
        // The default port is written into the field, whatever the user typed there.
        ampPortField_->setText(QStringLiteral("1234"));
        ampPortLabel_->hide();
        ampPortField_->hide();
    } else {
        // Unchecking leaves 1234 in the field for the person to edit; an earlier port is not
        // brought back.
        ampPortLabel_->show();
        ampPortField_->show();
    }
}

} // namespace vantor
