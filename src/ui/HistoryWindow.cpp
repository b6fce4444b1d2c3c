#include "ui/HistoryWindow.h"

#include "config/ConfigHistory.h"
#include "ui/Fonts.h"
#include "ui/Gadgets.h"
#include "ui/TextFit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <ctime>

namespace vantor {

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 470;

QString Text(const std::string& text) { return QString::fromStdString(text); }

std::string TimeText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

HistoryWindow::HistoryWindow(HistoryWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
    setObjectName(QStringLiteral("Window_History"));
    setWindowTitle(QStringLiteral("Device history"));
    setFixedSize(kWidth, kHeight);
    setFont(ProgramFont(FontRole::Gadget));

    QLabel* deviceLabel =
        MakeLabel(this, "historyDeviceLabel", QStringLiteral("Device"), QRect(10, 10, 80, 25), FontRole::Gadget);
    deviceList_ = Place(new QComboBox(this), "historyDeviceList", QRect(100, 10, 250, 25), FontRole::Gadget);
    LabelGadget(*deviceLabel, *deviceList_);

    QLabel* writesLabel = MakeLabel(this, "historyWritesLabel", QStringLiteral("Writes, newest first"),
                                    QRect(10, 45, 300, 20), FontRole::Gadget);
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

    connect(deviceList_, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(writesList_, &QListWidget::currentRowChanged, this, &HistoryWindow::showRow);
    connect(loadButton_, &QPushButton::clicked, this, &HistoryWindow::loadChosen);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    setTabOrder(deviceList_, writesList_);
    setTabOrder(writesList_, detailText_);
    setTabOrder(detailText_, loadButton_);
    setTabOrder(loadButton_, closeButton);

    fillDevices();
    reload();
    TextFit::keep(*this, true);
    CloseOnEscape(*this);
    if (parent) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(parent->mapToGlobal(parent->rect().center()));
        setGeometry(area);
    }
}

void HistoryWindow::fillDevices() {
    const QSignalBlocker quiet(deviceList_);
    deviceList_->clear();
    std::vector<std::string> serials = HistorySerials(setup_.devicesRoot);
    const std::string shown = setup_.shownSerial.empty() ? "" : DeviceFolderName(setup_.shownSerial);
    if (!shown.empty() && std::find(serials.begin(), serials.end(), shown) == serials.end())
        serials.insert(serials.begin(), shown);
    for (const std::string& serial : serials)
        deviceList_->addItem(Text(serial));
    const int at = shown.empty() ? 0 : deviceList_->findText(Text(shown));
    deviceList_->setCurrentIndex(serials.empty() ? -1 : at);
}

void HistoryWindow::reload() {
    const std::string serial = deviceList_->currentText().toStdString();
    rows_.clear();
    if (!serial.empty()) {
        const DeviceHistory history = ReadDeviceHistory(setup_.devicesRoot, serial);
        for (const HistoryEntry& entry : history.entries)
            rows_.push_back({entry, entry.backup});
        for (const BackupFile& file : LooseBackups(setup_.devicesRoot, serial, setup_.windowFolder, history))
            rows_.push_back({std::nullopt, file.path});
    }
    const QSignalBlocker quiet(writesList_);
    writesList_->clear();
    for (const Row& row : rows_) {
        std::string line;
        if (row.entry) {
            line = HistoryListLine(*row.entry);
        } else {
            line = TimeText(QFileInfo(Text(row.backup)).lastModified().toSecsSinceEpoch()) + "  backup file " +
                   QFileInfo(Text(row.backup)).fileName().toStdString();
        }
        writesList_->addItem(Text(line));
    }
    if (!rows_.empty())
        writesList_->setCurrentRow(0);
    showRow(rows_.empty() ? -1 : 0);
}

void HistoryWindow::showRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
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
        const std::optional<std::vector<std::string>> steps = shown && setup_.lastSteps && !entry.scriptSlots.empty()
                                                                  ? setup_.lastSteps(entry.scriptSlots.front())
                                                                  : std::nullopt;
        detailText_->setPlainText(Text(Joined(HistoryDetailLines(entry, read, steps))));
    } else {
        detailText_->setPlainText(Text("A backup kept before a write that has no record:\n" + chosen.backup));
    }
    loadButton_->setEnabled(!chosen.backup.empty() && QFileInfo::exists(Text(chosen.backup)));
}

void HistoryWindow::loadChosen() {
    const int row = writesList_->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()) || !setup_.loadBackup)
        return;
    const std::string path = rows_[static_cast<std::size_t>(row)].backup;
    if (!path.empty())
        setup_.loadBackup(path);
}

} // namespace vantor
