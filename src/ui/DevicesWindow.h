#pragma once
// The "Devices" window: every device the machine can reach, one row per port, read in
// the background so that the window never waits on a device. Opening a row (Enter or
// a double click) connects the main window to that port.

#include "config/PortSurvey.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace vantor {

class DeviceListModel;

struct DevicesWindowSetup {
    // What a reading covers, taken when it starts (GUI thread): line settings, the
    // configured ports and the port the main window holds. The ports file's entries
    // are the window's.
    std::function<SurveyPlan()> plan;
    // What the main window read of `port` while it holds it: identity and values where
    // read; nullopt once it holds that port no more.
    std::function<std::optional<PortReading>(const std::string& port)> heldReading;
    // Connects the main window to a port and reads it.
    std::function<void(const std::string& port)> openPort;
    // Asks for a ports file; "" when cancelled.
    std::function<std::string()> choosePortsFile;
    // The ports file chosen last, and where a new choice is kept.
    std::string portsFile;
    std::function<void(const std::string& path)> keepPortsFile;
};

class DevicesWindow : public QWidget {
    Q_OBJECT
public:
    // Built centred over `parent` and not shown yet; starts reading at once.
    DevicesWindow(DevicesWindowSetup setup, QWidget* parent);
    ~DevicesWindow() override;

    // Reads every port again (after the reading under way has let its ports go).
    void refresh();
    // True while ports are being read.
    bool reading() const { return survey_ != nullptr; }

    QTableView& table() { return *table_; }
    DeviceListModel& model() { return *model_; }

signals:
    // A reading has ended: every port was read (or it was stopped).
    void readingDone();

private:
    void start();
    void stopSurvey();
    // Runs `then` once the threads of the last reading have let go of their ports.
    void whenPortsFree(std::function<void()> then);
    void received(const std::optional<PortReading>& reading, uint64_t run);
    void finished(uint64_t run);
    void choosePortsFile();
    void openRow(const QModelIndex& index);
    void showProgress(const QString& text);
    // Puts what the main window has read of its port into that port's row.
    void followHeldRow();
    void showPortsFile();

    DevicesWindowSetup setup_;
    DeviceListModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* table_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* portsFileLabel_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    std::shared_ptr<PortSurvey> survey_;  // the reading under way
    std::shared_ptr<PortSurvey> stopped_; // the last one stopped, until its threads end
    uint64_t run_ = 0;                    // counts the readings; events of an earlier one are dropped
    std::size_t total_ = 0;
    std::size_t read_ = 0;
    std::string listProblem_; // why the ports file added nothing
};

} // namespace vantor
