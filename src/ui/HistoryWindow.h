#pragma once
// The "Device history" window: the writes recorded for a device by the window and by
// vantor-cli, newest first, each with its values before and after beside what the
// device held at its last read, and "Load into Main tab" for the backup a write kept.

#include "app/DeviceHistory.h"
#include "app/DeviceState.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileSystemWatcher;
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
    // (.vntscr); nothing is sent. `when` is the time it was kept, to the second.
    std::function<void(const std::string& path, const std::string& when)> loadBackup;
    // The program's settings file, which keeps the window's size; "" keeps nothing.
    std::string settingsPath;
};

// The window's size as the settings file keeps it ("historywindowsize = 900x600").
inline constexpr const char* kHistorySizeKey = "historywindowsize";

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // Built centred over `over` and not shown yet; lists the shown device's writes, or
    // those of the first device in the store. A window of its own, not kept above
    // `over`: loading a backup brings the fields loaded to the front. Resizable; the
    // size it was last closed with comes back.
    HistoryWindow(HistoryWindowSetup setup, QWidget* over);

    // Reads the chosen device's history again. The entry chosen stays chosen; the list
    // stays where it was. The window does it by itself whenever the history changes.
    void reload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One row of the list: a recorded write, or a backup no write names.
    struct Row {
        std::optional<HistoryEntry> entry;
        std::string backup;
        std::string key() const;
    };
    // The device folders of the store, the device shown first when it has none yet.
    QStringList devices() const;
    void fillDevices();
    void showRow(int row);
    void loadChosen();
    // Watches the chosen device's folder (and the store, for a folder made later).
    void watch();

    HistoryWindowSetup setup_;
    std::vector<Row> rows_;
    QFileSystemWatcher* watcher_ = nullptr;
    QComboBox* deviceList_ = nullptr;
    QListWidget* writesList_ = nullptr;
    QPlainTextEdit* detailText_ = nullptr;
    QPushButton* loadButton_ = nullptr;
};

} // namespace vantor
