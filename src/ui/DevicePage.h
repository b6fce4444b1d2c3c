#pragma once
// The "Main" tab: the device's network and amplifier settings, the configuration
// buttons, the device information labels and, in the service views, the monitor.

#include "app/DeviceState.h"
#include "config/DeviceDisplay.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantor {

class Ipv4Edit;
class MonitorView;

class DevicePage : public QWidget {
    Q_OBJECT
public:
    explicit DevicePage(QWidget* parent = nullptr);

    // The three address fields: shown from a record, read back (a blank field reads 0).
    void setAddresses(uint32_t deviceIp, uint32_t netmask, uint32_t ampIp);
    void setDeviceAddresses(uint32_t deviceIp, uint32_t netmask);
    void setAmpIp(uint32_t ampIp);
    uint32_t deviceIp() const;
    uint32_t netmask() const;
    uint32_t ampIp() const;

    // The amplifier port: the field's text, and the default-port box that hides it.
    void setAmpPort(const QString& text, bool defaultPort);
    QString ampPortText() const;
    bool defaultPortChecked() const;

    // The device information labels, their texts made by DeviceDisplayFor.
    void setInfoTexts(const DeviceInfoTexts& info);
    void setTemperatureText(const QString& text);

    void setConfigButtonsEnabled(bool enabled);
    // Shows the gadgets of `level`; the full level's labels, once shown, stay.
    void showServiceLevel(ServiceLevel level);

    MonitorView* monitor() const { return monitor_; }

signals:
    void reloadClicked();
    void programClicked();

private:
    void defaultPortToggled(bool checked);

    Ipv4Edit* deviceIp_;
    Ipv4Edit* netmask_;
    Ipv4Edit* ampIp_;
    QCheckBox* defaultPortBox_;
    QLabel* ampPortLabel_;
    QLineEdit* ampPortField_;
    QPushButton* reloadButton_;
    QPushButton* programButton_;
    QLabel* serialLabel_;
    QLabel* firmwareLabel_;
    QLabel* hardwareLabel_;
    QLabel* temperatureLabel_;
    QLabel* internalNameLabel_;
    QLabel* chipLabel_;
    QLabel* clockLabel_;
    MonitorView* monitor_;
};

} // namespace vantor
