#pragma once
// The serial settings window (Window_Settings): the port, the two start-up switches
// and, in the service views, the serial line parameters. It has no OK button: closing
// it asks whether to save.

#include "app/DeviceState.h"
#include "app/ProgramSettings.h"
#include "link/PortList.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vantor {

class Dialogs;

// What the window starts from and whom it tells.
struct SettingsWindowSetup {
    ProgramSettings settings;                         // the settings in memory; `serial.port` is the configured port
    std::string currentPort;                          // the port the next connect uses ("": none found)
    ServiceLevel serviceLevel = ServiceLevel::Normal; // the line at Extended, also the handshake at Full
    std::vector<std::string> detectedPorts;           // the start-up search's result
    std::string settingsPath;                         // the settings file
    PortFolders portFolders = SystemPortFolders();
    std::function<void(const std::string&)> reportError;
    // Gets the settings after a successful save; the caller keeps them for the next connect.
    std::function<void(const ProgramSettings&)> onSaved;
};

// How the port list shows a configured port that is not there now (unplugged).
inline constexpr const char* kNotPresentMark = " (not present)";

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Built centred over `parent` and not shown yet.
    SettingsWindow(Dialogs& dialogs, SettingsWindowSetup setup, QWidget* parent);

    // Fills the lists: the port names, then the fixed entries of the other five.
    void SerialPortSettings();
    // Selects the current settings; a value no entry carries leaves its list unselected.
    void MatchSettings();

    // The settings the gadgets show, on top of those the window started from.
    ProgramSettings chosenSettings() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* addLabel(const char* name, const QString& text, const QRect& geometry);
    QComboBox* addList(const char* name, QLabel& label, const QRect& geometry);
    QCheckBox* addSwitch(const char* name, const QString& text, const QRect& geometry);
    // True when the window may close.
    bool askAndSave();

    Dialogs& dialogs_;
    SettingsWindowSetup setup_;
    bool asking_ = false;

    QComboBox* portList_ = nullptr;
    QCheckBox* directConnectBox_ = nullptr;
    QCheckBox* directRefreshBox_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QComboBox* dataBitsList_ = nullptr;
    QComboBox* stopBitsList_ = nullptr;
    QComboBox* parityList_ = nullptr;
    QComboBox* handshakeList_ = nullptr;
};

} // namespace vantor
