/*
 * Lists the recorded writes of a device, chosen from the device folders, followed by backup files
 * that have no record. It shows the details of the chosen row and hands that row's backup to
 * loadBackup. reload is the centre: it runs at the start, on a device change and on every watcher
 * change of the devices root, the device folder or its history file. Each run rebuilds rows_,
 * finds the chosen row again by its key, restores the scroll position, fills the details and
 * watches the paths again. The window's size is read from the settings file when it opens and kept
 * there on close.
 */
#include "ui/HistoryWindow.h"

#include "app/SettingsFile.h"
#include "config/ConfigHistory.h"
#include "ui/Fonts.h"
#include "ui/Gadgets.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <ctime>

namespace vantor {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 470;

// Converts through fromStdString, which reads the bytes as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Local time as "YYYY-MM-DD HH:MM:SS", always 19 characters, which fits in the 32-byte buffer.
std::string TimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Joins with a newline between lines and none at the end; no lines give "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The size kept in the settings file; nullopt when none is kept or it is no size.
std::optional<QSize> KeptSize(const std::string& path) {
    SettingsFile file;
    if (path.empty() || !file.load(path) || !file.has(kHistorySizeKey))
        return std::nullopt;
    // "800x500" splits into two parts and gives QSize(800,500). "800" alone leaves both flags
    // false, and "0x500" fails the size check, so both give nullopt.
    const QStringList parts = Text(file.readString(kHistorySizeKey, "")).split(QLatin1Char('x'));
    bool wide = false, high = false;
    const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(&wide), parts[1].toInt(&high)) : QSize();
    if (!wide || !high || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

// Into the settings file as it is, its other keys kept; a file that cannot be read
// whole is left alone.
void KeepSize(const std::string& path, const QSize& size) {
    SettingsFile file;
    if (path.empty() || !file.load(path))
        return;
    // For example, 720 by 470 is written as "720x470", the form KeptSize reads back.
    const std::string text = std::to_string(size.width()) + "x" + std::to_string(size.height());
    // An unchanged size is not saved again, so closing without resizing leaves the file untouched.
    if (file.readString(kHistorySizeKey, "") == text)
        return;
    file.writeString(kHistorySizeKey, text);
    (void)file.save(path);
}

// Enter on a row does what the button does.
class RowEnter : public QObject {
public:
    // Parented to the list, so the filter is deleted together with the list.
    RowEnter(QListWidget& list, QPushButton& button) : QObject(&list), button_(button) {
        list.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        if (button_.isEnabled())
            button_.click();
        // Enter is taken even while the button is disabled, so it never reaches the list or the
        // window.
        return true;
    }

private:
    QPushButton& button_;
};

} // namespace

// A recorded write is known by its history line and a loose backup by its path; reload uses this
// key to find the same row again after rebuilding.
std::string HistoryWindow::Row::key() const { return entry ? HistoryLine(*entry) : backup; }

HistoryWindow::HistoryWindow(HistoryWindowSetup setup, QWidget* over)
    : QWidget(nullptr, Qt::Window), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("Window_History"));
    setWindowTitle(QStringLiteral("Device history"));
    setFont(ProgramFont(FontRole::Gadget));

    QLabel* deviceLabel =
        MakeLabel(this, "historyDeviceLabel", QStringLiteral("Device"), QRect(10, 10, 80, 25), FontRole::Gadget);
    deviceList_ = Place(new QComboBox(this), "historyDeviceList", QRect(100, 10, 250, 25), FontRole::Gadget);
    deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    LabelGadget(*deviceLabel, *deviceList_);

    QLabel* writesLabel = MakeLabel(this, "historyWritesLabel", QStringLiteral("Writes, newest first"),
                                    QRect(10, 45, 300, 20), FontRole::Gadget);
    // The geometries passed to Place are replaced by the layout set below.
    writesList_ = Place(new QListWidget(this), "historyWritesList", QRect(10, 70, 700, 150), FontRole::Gadget);
    // Named rather than made the label's buddy: Qt's list views report no label relation,
    // so a screen reader takes the name.
    writesList_->setAccessibleName(writesLabel->text());

    QLabel* detailLabel = MakeLabel(this, "historyDetailLabel", QStringLiteral("Before, after and last read"),
                                    QRect(10, 230, 300, 20), FontRole::Gadget);
    detailText_ = Place(new QPlainTextEdit(this), "historyDetailText", QRect(10, 255, 700, 165), FontRole::Gadget);
    detailText_->setReadOnly(true);
    // Read-only, yet a keyboard user moves through it line by line, as a screen reader does.
    detailText_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    detailText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detailText_->setTabChangesFocus(true);
    LabelGadget(*detailLabel, *detailText_);

    loadButton_ = MakeButton(this, "historyLoadButton", QStringLiteral("Load into Main tab"), QRect(10, 430, 200, 30),
                             FontRole::Gadget);
    QPushButton* closeButton =
        MakeButton(this, "historyCloseButton", QStringLiteral("Close"), QRect(610, 430, 100, 30), FontRole::Gadget);

    // Laid out rather than placed: the lists take what the window gives them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(deviceLabel);
    deviceRow->addWidget(deviceList_);
    deviceRow->addStretch(1);
    layout->addLayout(deviceRow);
    layout->addWidget(writesLabel);
    layout->addWidget(writesList_, 1);
    layout->addWidget(detailLabel);
    layout->addWidget(detailText_, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(loadButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(closeButton);
    layout->addLayout(buttonRow);

    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
    // The chosen row is cleared first, so reload finds no key to keep and the new device starts at
    // its first row.
    connect(deviceList_, &QComboBox::currentIndexChanged, this, [this] {
        writesList_->setCurrentRow(-1);
        reload();
    });
    connect(writesList_, &QListWidget::currentRowChanged, this, &HistoryWindow::showRow);
    connect(loadButton_, &QPushButton::clicked, this, &HistoryWindow::loadChosen);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    new RowEnter(*writesList_, *loadButton_);

    setTabOrder(deviceList_, writesList_);
    setTabOrder(writesList_, detailText_);
    setTabOrder(detailText_, loadButton_);
    setTabOrder(loadButton_, closeButton);

    // The device list is filled before reload, because reload reads the device that is current.
    fillDevices();
    reload();
    // Called after the device list exists, since only lists made before the call close on Escape
    // alone.
    CloseOnEscape(*this);
    // The kept size, else 720x470, never smaller than the layout needs; centred on `over` in
    // screen coordinates, or left at the origin without it.
    QSize size = KeptSize(setup_.settingsPath).value_or(QSize(kWidth, kHeight));
    size = size.expandedTo(minimumSizeHint());
    QRect area(QPoint(0, 0), size);
    if (over)
        area.moveCenter(over->mapToGlobal(over->rect().center()));
    setGeometry(area);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    // Runs on every close, including Escape and the Close button, because both go through close().
    KeepSize(setup_.settingsPath, size());
    QWidget::closeEvent(event);
}

QStringList HistoryWindow::devices() const {
    std::vector<std::string> serials = HistorySerials(setup_.devicesRoot);
    const std::string shown = setup_.shownSerial.empty() ? "" : DeviceFolderName(setup_.shownSerial);
    // The device shown in the main window is listed first even before it has a folder, so it can
    // always be chosen.
    if (!shown.empty() && std::find(serials.begin(), serials.end(), shown) == serials.end())
        serials.insert(serials.begin(), shown);
    QStringList names;
    for (const std::string& serial : serials)
        names << Text(serial);
    return names;
}

void HistoryWindow::fillDevices() {
    // Signals are blocked so that clearing and refilling the list do not start reload from inside
    // reload.
    const QSignalBlocker quiet(deviceList_);
    const QString chosen = deviceList_->currentText();
    deviceList_->clear();
    deviceList_->addItems(devices());
    const std::string shown = setup_.shownSerial.empty() ? "" : DeviceFolderName(setup_.shownSerial);
    // The choice goes to the previous entry if it is still listed, else to the shown device, else
    // to the first entry. The shown device is always found because devices() adds it.
    int at = shown.empty() ? 0 : deviceList_->findText(Text(shown));
    if (!chosen.isEmpty() && deviceList_->findText(chosen) >= 0)
        at = deviceList_->findText(chosen);
    deviceList_->setCurrentIndex(deviceList_->count() == 0 ? -1 : at);
}

// Every watch is removed and only paths that exist are added. A history file created later is
// noticed through its folder's change, which reloads and calls watch again.
void HistoryWindow::watch() {
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    const std::string serial = deviceList_->currentText().toStdString();
    QStringList paths;
    if (!setup_.devicesRoot.empty())
        paths << Text(setup_.devicesRoot);
    if (!serial.empty() && !setup_.devicesRoot.empty()) {
        const std::string folder = DeviceFolder(setup_.devicesRoot, serial);
        paths << Text(folder) << Text(folder + "/" + std::string(kHistoryFileName));
    }
    for (const QString& path : paths)
        if (QFileInfo::exists(path))
            watcher_->addPath(path);
}

void HistoryWindow::reload() {
    // A device folder made since the window opened joins the list; the one chosen
    // stays chosen.
    QStringList listed;
    for (int i = 0; i < deviceList_->count(); ++i)
        listed << deviceList_->itemText(i);
    // Runs devices() again, so a new device folder is noticed on every reload.
    if (listed != devices())
        fillDevices();
    const int was = writesList_->currentRow();
    // The key of the chosen row is taken before rows_ is cleared; it stays empty when no row was
    // chosen.
    const std::string chosenKey =
        was >= 0 && was < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(was)].key() : std::string();
    const int scrolled = writesList_->verticalScrollBar()->value();
    const std::string serial = deviceList_->currentText().toStdString();
    rows_.clear();
    if (!serial.empty()) {
        const DeviceHistory history = ReadDeviceHistory(setup_.devicesRoot, serial);
        for (const HistoryEntry& entry : history.entries)
            rows_.push_back({entry, entry.backup});
        for (const BackupFile& file : LooseBackups(setup_.devicesRoot, serial, setup_.windowFolder, history))
            rows_.push_back({std::nullopt, file.path});
    }
    // The first row is chosen unless a row with the old key is still present.
    int chosen = rows_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < rows_.size() && !chosenKey.empty(); ++i)
        if (rows_[i].key() == chosenKey)
            chosen = static_cast<int>(i);
    {
        // Blocked so that clearing and setting the row do not call showRow against a half-filled
        // list; showRow is called once below.
        const QSignalBlocker quiet(writesList_);
        writesList_->clear();
        for (const Row& row : rows_) {
            std::string line;
            if (row.entry) {
                line = HistoryListLine(*row.entry);
            } else {
                // A loose backup has no record, so its line takes the file's modification time.
                line = TimeText(QFileInfo(Text(row.backup)).lastModified().toSecsSinceEpoch()) + "  backup file " +
                       QFileInfo(Text(row.backup)).fileName().toStdString();
            }
            writesList_->addItem(Text(line));
        }
        writesList_->setCurrentRow(chosen);
    }
    // The list stays where it was, the chosen row in sight.
    writesList_->verticalScrollBar()->setValue(scrolled);
    // The old scroll position is restored first; the chosen row is then scrolled into view only if
    // it is outside it.
    if (chosen >= 0)
        writesList_->scrollToItem(writesList_->item(chosen), QAbstractItemView::EnsureVisible);
    showRow(chosen);
    // Watching comes last, for the device that is chosen now.
    watch();
}

void HistoryWindow::showRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        // With no row, the message tells apart having no devices at all from having a device with
        // no writes.
        detailText_->setPlainText(deviceList_->count() == 0
                                      ? QStringLiteral("No device has a history yet.")
                                      : QStringLiteral("No writes are recorded for this device."));
        loadButton_->setEnabled(false);
        return;
    }
    const Row& chosen = rows_[static_cast<std::size_t>(row)];
    // Beside the last read only when it was this device that was read.
    const bool shown =
        !setup_.shownSerial.empty() && DeviceFolderName(setup_.shownSerial) == deviceList_->currentText().toStdString();
    if (chosen.entry) {
        const HistoryEntry& entry = *chosen.entry;
        const std::optional<DeviceConfig> read = shown && setup_.lastRead ? setup_.lastRead() : std::nullopt;
        // Steps are asked for only for the entry's first script slot, and only when both the
        // device and the callback fit.
        const std::optional<std::vector<std::string>> steps = shown && setup_.lastSteps && !entry.scriptSlots.empty()
                                                                  ? setup_.lastSteps(entry.scriptSlots.front())
                                                                  : std::nullopt;
        detailText_->setPlainText(Text(Joined(HistoryDetailLines(entry, read, steps))));
    } else {
        detailText_->setPlainText(Text("A backup kept before a write that has no record:\n" + chosen.backup));
    }
    // Enabled only while the backup file exists on disk at this moment.
    loadButton_->setEnabled(!chosen.backup.empty() && QFileInfo::exists(Text(chosen.backup)));
}

void HistoryWindow::loadChosen() {
    const int row = writesList_->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !setup_.loadBackup)
        return;
    const Row& chosen = rows_[static_cast<std::size_t>(row)];
    if (chosen.backup.empty())
        return;
    // A recorded write takes its time cut to 19 characters, the length of TimeText's form; a loose
    // backup takes its file time.
    const std::string when = chosen.entry ? HistoryTimeText(chosen.entry->time).substr(0, 19)
                                          : TimeText(QFileInfo(Text(chosen.backup)).lastModified().toSecsSinceEpoch());
    setup_.loadBackup(chosen.backup, when);
}

} // namespace vantor
