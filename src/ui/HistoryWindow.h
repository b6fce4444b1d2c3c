#pragma once
// The "Device history" window: the writes recorded for a device by the window and by
// vantor-cli, newest first, each with its values before and after beside what the
// device held at its last read, and "Load into Main tab" for the backup a write kept.

#include "app/DeviceHistory.h"
#include "app/DeviceState.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vantor {

struct HistoryWindowSetup {
    std::string devicesRoot;  // the shared store; "" when there is none
    std::string windowFolder; // the working folder, whose backups/ the window kept before
    std::string shownSerial;  // the device the main window shows; "" for none
    // What the device shown held at its last read in this connection, and the steps of
    // a slot as last seen in it; nullopt when not read. Asked each time an entry is shown.
    std::function<std::optional<DeviceConfig>()> lastRead;
    std::function<std::optional<std::vector<std::string>>(int slot)> lastSteps;
    // Puts a backup file into the Main tab's fields (.vntdev) or the steps list
    // (.vntscr); nothing is sent.
    std::function<void(const std::string& path)> loadBackup;
};

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // Built centred over `parent` and not shown yet; lists the shown device's writes, or
    // those of the first device in the store.
    HistoryWindow(HistoryWindowSetup setup, QWidget* parent);

    // Reads the chosen device's history again (after a write, when opened again).
    void reload();

private:
    // One row of the list: a recorded write, or a backup no write names.
    struct Row {
        std::optional<HistoryEntry> entry;
        std::string backup;
    };
    void fillDevices();
    void showRow(int row);
    void loadChosen();

    HistoryWindowSetup setup_;
    std::vector<Row> rows_;
    QComboBox* deviceList_ = nullptr;
    QListWidget* writesList_ = nullptr;
    QPlainTextEdit* detailText_ = nullptr;
    QPushButton* loadButton_ = nullptr;
};

} // namespace vantor
