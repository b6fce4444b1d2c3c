#include "ui/MainWindow.h"

#include "app/Core.h"
#include "ui/AboutWindow.h"
#include "ui/Fonts.h"
#include "ui/Ipv4Edit.h"
#include "ui/MonitorView.h"
#include "ui/ProgressWindow.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>

#include <algorithm>

namespace vantor {

namespace {

constexpr int kClientWidth = 910;
constexpr int kClientHeight = 570;
constexpr int kMainTab = 1;
// Monitor lines are shown in batches, one frame after the first line of a batch
// arrives, and the next batch waits a frame for each line of the last one (up to the
// window's longest gap). A repaint costs as much as storing a few thousand lines: a
// trickle of lines shows at once, while a fast stream backs off to about one repaint a
// second and keeps the monitor's share of the CPU small (bench/monitor_bench.cpp).
constexpr int kMonitorFrameMs = 16;

constexpr int kDefaultFont = -1;

template <class W> W* Place(W* widget, const char* name, const QRect& geometry, int font) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if (font != kDefaultFont)
        widget->setFont(ProgramFont(font));
    return widget;
}

QLabel* MakeLabel(QWidget* page, const char* name, const QString& text, const QRect& geometry, int font,
                  Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = Place(new QLabel(text, page), name, geometry, font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setAccessibleName(text);
    return label;
}

// Labels that later show device data: their accessible name follows their text.
QLabel* MakeDeviceLabel(QWidget* page, const char* name, const QString& text, const QRect& geometry) {
    auto* label = Place(new QLabel(text, page), name, geometry, kDefaultFont);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* MakeButton(QWidget* page, const char* name, const QString& text, const QRect& geometry, int font) {
    auto* button = Place(new QPushButton(text, page), name, geometry, font);
    button->setAccessibleName(text);
    return button;
}

} // namespace

MainWindow::MainWindow(Core& core, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core),
      gate_(this) {
    setObjectName(QStringLiteral("Window_0"));
    setWindowTitle(QString::fromLatin1(kProgramTitle));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    // Status bar: one field across the whole width.
    statusLabel_ = new QLabel(QStringLiteral("CFG-Vantor"), this);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    statusLabel_->setAccessibleName(QStringLiteral("Status"));
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(statusLabel_, 1);

    buildMenus();

    tabs_ = new QTabWidget(client);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setGeometry(0, 0, kClientWidth, kClientHeight - 40);
    const char* tabNames[] = {"Connection", "Main", "Operating"};
    const char* pageNames[] = {"connectionPage", "mainPage", "operatingPage"};
    QWidget* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget();
        pages[i]->setObjectName(QString::fromLatin1(pageNames[i]));
        tabs_->addTab(pages[i], QString::fromLatin1(tabNames[i]));
    }
    buildConnectionTab(pages[0]);
    buildMainTab(pages[1]);
    buildOperatingTab(pages[2]);

    applyServiceLevel(core_.state.serviceLevel.load());

    // Neither resizable nor maximisable: the layout pins the window to its contents.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    progressWindow_ = new ProgressWindow(this);
    progressView_ = std::make_unique<QtProgressView>(*progressWindow_);

    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &MainWindow::flushMonitor);
}

MainWindow::~MainWindow() {
    shutdown();
}

ProgressView& MainWindow::progressView() {
    return *progressView_;
}

void MainWindow::buildMenus() {
    struct Item {
        int id; // -1: separator
        const char* text;
        const char* name;
    };
    const bool firmwareItem = core_.settings().likefwupd == 1 || core_.state.serviceLevel.load() == 2;
    const auto addItems = [this](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& item : items) {
            if (item.id < 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromLatin1(item.text));
            action->setObjectName(QString::fromLatin1(item.name));
            action->setData(item.id);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        }
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("Datei"));
    file->setObjectName(QStringLiteral("menuDatei"));
    addItems(file, {{kCmdSaveConfig, "Save current configuration", "actionSaveConfiguration"},
                    {kCmdLoadConfig, "Load other configuration", "actionLoadConfiguration"},
                    {-1, nullptr, nullptr},
                    {kCmdSettings, "Settings (F8)", "actionSettings"},
                    {kCmdExit, "Exit (Alt + F4)", "actionExit"}});

    QMenu* device = menuBar()->addMenu(QStringLiteral("Device"));
    device->setObjectName(QStringLiteral("menuDevice"));
    addItems(device, {{kCmdRefresh, "Refresh data (F5)", "actionRefresh"},
                      {-1, nullptr, nullptr},
                      {kCmdRestart, "Device restart", "actionRestart"}});
    // Decided once, when the window is built.
    if (firmwareItem)
        addItems(device, {{kCmdFirmwareUpdate, "Device Firmware Update", "actionFirmwareUpdate"}});

    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("menuHelp"));
    addItems(help, {{kCmdAbout, "About", "actionAbout"}});
}

void MainWindow::bindShortcuts() {
    if (!shortcuts_.empty())
        return;
    struct Binding {
        QKeySequence keys;
        int id;
        const char* name;
    };
    const Binding bindings[] = {
        {QKeySequence(Qt::Key_F5), kCmdRefresh, "shortcutRefresh"},
        {QKeySequence(Qt::CTRL | Qt::Key_F9), kCmdArmService, "shortcutArmService"},
        {QKeySequence(Qt::Key_F11), kCmdExtendedView, "shortcutExtendedView"},
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), kCmdFullServiceView, "shortcutFullServiceView"},
        {QKeySequence(Qt::Key_F8), kCmdSettings, "shortcutSettings"},
    };
    for (const Binding& binding : bindings) {
        auto* shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setObjectName(QString::fromLatin1(binding.name));
        shortcut->setProperty("eventId", binding.id);
        const int id = binding.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { runCommand(id); });
        shortcuts_.push_back(shortcut);
    }
}

void MainWindow::buildConnectionTab(QWidget* page) {
    portList_ = Place(new QComboBox(page), "portList", QRect(170, 10, 250, 25), kFontGadget);
    portList_->setAccessibleName(QStringLiteral("Serial port"));
    connectButton_ = MakeButton(page, "connectButton", QStringLiteral("Connect"), QRect(10, 10, 150, 25), kFontGadget);
    disconnectButton_ =
        MakeButton(page, "disconnectButton", QStringLiteral("Disconnect"), QRect(10, 40, 150, 25), kFontGadget);
    connect(connectButton_, &QPushButton::clicked, this, &MainWindow::connectDevice);
    connect(disconnectButton_, &QPushButton::clicked, this, [this] { core_.Disconnect(); });
}

void MainWindow::buildMainTab(QWidget* page) {
    const auto ipField = [page](const char* name, const QRect& geometry, const QString& labelText) {
        auto* field = Place(new Ipv4Edit(page), name, geometry, kFontGadget);
        field->setAccessibleFieldName(labelText);
        return field;
    };
    deviceIp_ = ipField("deviceIpField", QRect(190, 10, 170, 25), QStringLiteral("Vantor IP"));
    MakeLabel(page, "deviceIpLabel", QStringLiteral("Vantor IP"), QRect(20, 10, 160, 30), kFontLabel, Qt::AlignRight);
    MakeLabel(page, "netmaskLabel", QStringLiteral("Vantor Netmask"), QRect(380, 10, 180, 30), kFontLabel,
              Qt::AlignRight);
    netmask_ = ipField("netmaskField", QRect(570, 10, 170, 25), QStringLiteral("Vantor Netmask"));
    MakeLabel(page, "ampIpLabel", QStringLiteral("AMP IP"), QRect(20, 90, 160, 30), kFontLabel, Qt::AlignRight);
    ampIp_ = ipField("ampIpField", QRect(190, 90, 170, 25), QStringLiteral("AMP IP"));

    defaultPortBox_ = Place(new QCheckBox(QStringLiteral("AMP default port"), page), "defaultPortBox",
                            QRect(190, 120, 170, 25), kFontGadget);
    defaultPortBox_->setAccessibleName(defaultPortBox_->text());
    defaultPortBox_->setChecked(true);
    connect(defaultPortBox_, &QCheckBox::toggled, this, &MainWindow::defaultPortToggled);

    ampPortLabel_ = MakeLabel(page, "ampPortLabel", QStringLiteral("AMP PORT"), QRect(380, 120, 180, 30), kFontLabel,
                              Qt::AlignRight);
    ampPortLabel_->hide();
    ampPortField_ = Place(new QLineEdit(page), "ampPortField", QRect(570, 120, 170, 25), kFontGadget);
    ampPortField_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ampPortField_));
    ampPortField_->setToolTip(QStringLiteral("Communication port from Tarvel to AMP"));
    ampPortField_->setAccessibleName(ampPortLabel_->text());
    ampPortField_->hide();

    // A frame drawn around the amplifier rows, not a container: the rows keep their
    // page positions, and it stays beneath them so they take the clicks.
    auto* frame = Place(new QGroupBox(QStringLiteral("Amplifier Settings"), page), "ampFrame",
                        QRect(10, 60, 740, 100), kDefaultFont);
    frame->setAccessibleName(frame->title());
    frame->lower();

    reloadButton_ =
        MakeButton(page, "reloadButton", QStringLiteral("Reload Config"), QRect(10, 240, 220, 40), kFontGadget);
    programButton_ =
        MakeButton(page, "programButton", QStringLiteral("PROGRAMMED Config"), QRect(670, 240, 220, 40), kFontGadget);

    MakeDeviceLabel(page, "serialLabel", QStringLiteral("Serial: "), QRect(10, 290, 150, 20));
    MakeDeviceLabel(page, "firmwareLabel", QStringLiteral("Firmware: "), QRect(10, 310, 150, 20));
    MakeDeviceLabel(page, "hardwareLabel", QStringLiteral("Hardware: "), QRect(165, 310, 150, 20));
    temperatureLabel_ =
        MakeDeviceLabel(page, "temperatureLabel", QStringLiteral("Board Temp: -C"), QRect(320, 310, 150, 20));
    internalNameLabel_ = MakeDeviceLabel(page, "internalNameLabel", QStringLiteral("Intername"), QRect(10, 330, 150, 20));
    chipLabel_ = MakeDeviceLabel(page, "chipLabel", QStringLiteral("Chip:"), QRect(165, 330, 150, 20));
    clockLabel_ = MakeDeviceLabel(page, "clockLabel", QStringLiteral("CPU Clock:"), QRect(320, 330, 150, 20));
    internalNameLabel_->hide();
    chipLabel_->hide();
    clockLabel_->hide();

    monitor_ = Place(new MonitorView(page), "monitor", QRect(10, 355, 890, 140), kDefaultFont);
    monitor_->setAccessibleName(QStringLiteral("Communication monitor"));
}

void MainWindow::buildOperatingTab(QWidget* page) {
    loadingModeList_ = Place(new QComboBox(page), "loadingModeList", QRect(190, 50, 700, 30), kFontGadget);
    const std::pair<const char*, int> modes[] = {
        {"(0x00)", 0x00},
        {"(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels", 0x0F},
        {"(0x0E) - Mute_All_Channels -> Load_Preset", 0x0E},
        {"(0x10) - Mute_All_Channels -> Remote_On -> Load_Preset -> Unmute_All_Channels", 0x10},
        {"(0x11) - Mute_All_Channels -> Remote_On -> Load_Preset", 0x11},
    };
    for (const auto& [text, code] : modes)
        loadingModeList_->addItem(QString::fromLatin1(text), code);
    // Nothing is chosen until the device's configuration is shown.
    loadingModeList_->setCurrentIndex(-1);
    auto* modeLabel = MakeLabel(page, "loadingModeLabel", QStringLiteral("Loading Handling"), QRect(20, 50, 160, 30),
                                kFontLabel, Qt::AlignRight);
    loadingModeList_->setAccessibleName(modeLabel->text());

    scriptingBox_ = Place(new QCheckBox(QStringLiteral("Scripting actived"), page), "scriptingBox",
                          QRect(190, 100, 150, 20), kFontGadget);
    scriptingBox_->setAccessibleName(scriptingBox_->text());
    // Its toggle command arrives with the script transfer; until then it only shows.

    stepsList_ = Place(new QListWidget(page), "stepsList", QRect(10, 150, 600, 250), kFontGadget);
    stepsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    stepsList_->setToolTip(
        QStringLiteral("If direct editing on, double left click to editing a step. Right click to add new step"));
    stepsList_->setAccessibleName(QStringLiteral("Steps"));
    stepsList_->addItem(QString());

    auto* addStep = MakeButton(page, "addStepButton", QStringLiteral("Add Step"), QRect(620, 150, 80, 25), kDefaultFont);
    auto* deleteStep =
        MakeButton(page, "deleteStepButton", QStringLiteral("Delete Step"), QRect(620, 210, 80, 25), kDefaultFont);
    auto* clearScript =
        MakeButton(page, "clearScriptButton", QStringLiteral("Clear Script"), QRect(620, 260, 80, 25), kDefaultFont);
    auto* directEditing = MakeButton(page, "directEditingButton", QStringLiteral("Direct editing"),
                                     QRect(620, 375, 80, 25), kDefaultFont);
    directEditing->setCheckable(true);
    auto* numberLabel =
        MakeLabel(page, "scriptNumberLabel", QStringLiteral("Script "), QRect(790, 155, 45, 25), kFontGadget);
    scriptNumberList_ = Place(new QComboBox(page), "scriptNumberList", QRect(840, 150, 50, 30), kFontGadget);
    for (int number = 1; number <= 6; ++number)
        scriptNumberList_->addItem(QString::number(number), number);
    scriptNumberList_->setCurrentIndex(0);
    scriptNumberList_->setAccessibleName(numberLabel->text().trimmed());
    auto* readScript =
        MakeButton(page, "readScriptButton", QStringLiteral("Read Script"), QRect(770, 190, 120, 30), kDefaultFont);
    auto* writeScript =
        MakeButton(page, "writeScriptButton", QStringLiteral("Write Script"), QRect(770, 230, 120, 30), kDefaultFont);
    auto* deleteFromDevice = MakeButton(page, "deleteFromDeviceButton", QStringLiteral("Delete from Device"),
                                        QRect(770, 270, 120, 30), kDefaultFont);
    auto* openScript = MakeButton(page, "openScriptButton", QStringLiteral("Open local Script"),
                                  QRect(770, 330, 120, 30), kDefaultFont);
    auto* saveScript = MakeButton(page, "saveScriptButton", QStringLiteral("Script local save"),
                                  QRect(770, 370, 120, 30), kDefaultFont);

    scriptControls_ = {stepsList_,   addStep,           directEditing,    deleteStep,
                       clearScript,  numberLabel,       scriptNumberList_, readScript,
                       writeScript,  deleteFromDevice,  openScript,       saveScript};
}

void MainWindow::applyServiceLevel(int level) {
    const bool extended = level >= 1;
    monitor_->setVisible(extended);
    temperatureLabel_->setVisible(extended);
    if (level == 2) {
        // Once shown, the full-service labels stay: no later level hides them.
        internalNameLabel_->show();
        chipLabel_->show();
        clockLabel_->show();
    }
}

void MainWindow::runCommand(int id) {
    switch (id) {
    case kCmdSaveConfig:
    case kCmdLoadConfig:
    case kCmdRefresh:
        // Handled once configuration transfer lands.
        break;
    case kCmdSettings:
        // Handled once the serial settings window lands.
        break;
    case kCmdExit:
        close();
        break;
    case kCmdRestart:
        core_.RequestDeviceRestart();
        break;
    case kCmdFirmwareUpdate:
        core_.RequestFirmwareUpdate();
        break;
    case kCmdAbout:
        openAbout();
        break;
    case kCmdArmService:
    case kCmdExtendedView:
    case kCmdFullServiceView:
        core_.HandleServiceShortcut(id);
        break;
    default:
        break;
    }
}

void MainWindow::openAbout() {
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    about_ = new AboutWindow(core_.dialogs, this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    CenterOver(*about_, *this);
    about_->show();
}

void MainWindow::connectDevice() {
    SerialParams params = core_.settings().serial;
    params.port = core_.currentPort;
    core_.ConnectDevice(params);
}

void MainWindow::defaultPortToggled(bool checked) {
    if (checked) {
        // The default port is written into the field, whatever the user typed there.
        ampPortField_->setText(QStringLiteral("1234"));
        ampPortLabel_->hide();
        ampPortField_->hide();
    } else {
        ampPortLabel_->show();
        ampPortField_->show();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

void MainWindow::shutdown() {
    {
        std::lock_guard lock(monitorMutex_);
        monitorClosed_ = true;
        pendingLines_.clear();
    }
    gate_.close();
    if (progressView_)
        progressView_->shutdown();
    flushTimer_.stop();
}

// ---- MainView ----

void MainWindow::setStatusText(const std::string& text) {
    gate_.post([this, text = QString::fromStdString(text)] {
        statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        statusLabel_->setText(text);
    });
}

void MainWindow::addMonitorLine(const std::string& line) {
    bool startTimer = false;
    {
        std::lock_guard lock(monitorMutex_);
        if (monitorClosed_)
            return;
        pendingLines_.add(line);
        startTimer = !flushQueued_;
        flushQueued_ = true;
    }
    if (startTimer)
        gate_.post([this] {
            const qint64 sinceLast = lastFlush_.isValid() ? lastFlush_.elapsed() : nextBatchGapMs_;
            flushTimer_.start(static_cast<int>(std::max<qint64>(kMonitorFrameMs, nextBatchGapMs_ - sinceLast)));
        });
}

void MainWindow::setMonitorMaxBatchGap(int ms) {
    maxBatchGapMs_ = std::max(kMonitorFrameMs, ms);
}

void MainWindow::flushMonitor() {
    {
        std::lock_guard lock(monitorMutex_);
        // The spare batch keeps its capacity from the last time: no allocation here.
        flushBatch_.swap(pendingLines_);
        flushQueued_ = false;
    }
    flushTimer_.stop();
    lastFlush_.restart();
    const auto lines = static_cast<qint64>(std::min<std::size_t>(flushBatch_.size(), 1'000'000));
    nextBatchGapMs_ = std::clamp<qint64>(lines * kMonitorFrameMs, kMonitorFrameMs, maxBatchGapMs_);
    monitor_->appendLines(flushBatch_);
    flushBatch_.clear();
}

void MainWindow::setConfigButtonsEnabled(bool enabled) {
    gate_.post([this, enabled] {
        reloadButton_->setEnabled(enabled);
        programButton_->setEnabled(enabled);
    });
}

void MainWindow::showConnectionControls(const std::vector<std::string>& ports, int selected, bool linkOpen) {
    gate_.post([this, ports, selected, linkOpen] {
        portList_->clear();
        for (const std::string& port : ports)
            portList_->addItem(QString::fromStdString(port));
        portList_->setCurrentIndex(selected >= 0 && selected < portList_->count() ? selected : -1);
        portList_->setEnabled(!linkOpen);
        connectButton_->setEnabled(!linkOpen);
        disconnectButton_->setEnabled(linkOpen);
        if (linkOpen)
            tabs_->setCurrentIndex(kMainTab);
    });
}

void MainWindow::setScriptControlsActive(bool active) {
    gate_.post([this, active] {
        for (QWidget* control : scriptControls_) {
            control->setVisible(active);
            control->setEnabled(active);
        }
    });
}

void MainWindow::uncheckScripting() {
    gate_.post([this] {
        const QSignalBlocker quiet(scriptingBox_);
        scriptingBox_->setChecked(false);
    });
}

void MainWindow::showServiceLevel(int level) {
    gate_.post([this, level] { applyServiceLevel(level); });
}

void MainWindow::appendStep(const std::string& step) {
    gate_.post([this, step = QString::fromStdString(step)] { stepsList_->addItem(step); });
}

int MainWindow::selectedScriptNumber() {
    return gate_.call<int>(
        [this] { return scriptNumberList_->currentIndex() < 0 ? -1 : scriptNumberList_->currentData().toInt(); }, -1);
}

} // namespace vantor
