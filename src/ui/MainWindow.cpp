#include "ui/MainWindow.h"

#include "app/DisplayRules.h"
#include "app/Session.h"
#include "config/ConfigFileCommands.h"
#include "config/ConfigTransfer.h"
#include "script/ScriptFileRequests.h"
#include "script/ScriptTransfer.h"
#include "script/StepCommands.h"
#include "ui/AboutWindow.h"
#include "ui/ConnectionPage.h"
#include "ui/DevicePage.h"
#include "ui/HistoryWindow.h"
#include "ui/MonitorFeed.h"
#include "ui/MonitorView.h"
#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StepEditorWindow.h"
#include "ui/TabAccessibles.h"
#include "ui/TextAccessibles.h"
#include "ui/TimingTrace.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

namespace vantor {

namespace {

constexpr int kClientWidth = 910;
constexpr int kClientHeight = 570;

// A scroll area that asks for room for all of its client (a plain one asks for a few
// dozen lines at most), and, when it gets less height, for its scroll bar beside it.
class ClientScroll : public QScrollArea {
public:
    explicit ClientScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        // A frame around the pages, not a gadget: Tab goes to what it holds.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        return widget() ? widget()->size() + QSize(2 * frameWidth(), 2 * frameWidth()) : QScrollArea::sizeHint();
    }
};

} // namespace

MainWindow::MainWindow(Context ctx, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ctx_(ctx), gate_(this) {
    setObjectName(QStringLiteral("Window_0"));
    InstallTextAccessibles();
    InstallTabAccessibles();
    setWindowTitle(QString::fromLatin1(kProgramTitle));

    // The client keeps its documented size; where the screen is too small for the
    // window (a large scale, a small screen) it scrolls inside it.
    auto* scroll = new ClientScroll(this);
    scroll->setObjectName(QStringLiteral("clientScroll"));
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    scroll->setWidget(client);
    setCentralWidget(scroll);

    // Status bar: one field across the whole width.
    statusLabel_ = new QLabel(QStringLiteral("CFG-Vantor"), this);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    // No fixed name: a screen reader reads the name, and that must be the text shown now.
    statusLabel_->setAccessibleDescription(QStringLiteral("Status"));
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(statusLabel_, 1);

    buildMenus();
    qApp->installEventFilter(this);

    tabs_ = new QTabWidget(client);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setGeometry(0, 0, kClientWidth, kClientHeight - 40);
    connectionPage_ = new ConnectionPage();
    devicePage_ = new DevicePage();
    operatingPage_ = new OperatingPage();
    tabs_->addTab(connectionPage_, QStringLiteral("Connection"));
    tabs_->addTab(devicePage_, QStringLiteral("Main"));
    tabs_->addTab(operatingPage_, QStringLiteral("Operating"));
    NameTabPages(*tabs_);
    monitorFeed_ = new MonitorFeed(*devicePage_->monitor(), this);
    devicePage_->monitor()->setDialogs(&ctx_.dialogs);

    connect(connectionPage_, &ConnectionPage::connectClicked, this, &MainWindow::connectDevice);
    connect(connectionPage_, &ConnectionPage::disconnectClicked, this, [this] { Disconnect(ctx_); });
    connect(devicePage_, &DevicePage::reloadClicked, this, [this] { ReadConfigFromDevice(ctx_, *this, false); });
    connect(devicePage_, &DevicePage::programClicked, this, [this] { WriteConfigToDevice(ctx_, *this); });
    connect(operatingPage_, &OperatingPage::scriptingToggled, this, &MainWindow::scriptingToggled);

    devicePage_->showServiceLevel(ctx_.state.serviceLevel.load());
    // A page left in the back takes its focused gadget out of sight: the focus goes to
    // the first gadget of the page in front instead of staying with nothing.
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::keepFocus, Qt::QueuedConnection);

    // Neither resizable nor maximisable: pinned to its contents, or to the screen
    // where that is smaller.
    KeepWithinScreen(*this, true);

    progressWindow_ = new ProgressWindow(this);
    progressView_ = std::make_unique<QtProgressView>(*progressWindow_);
    wireScriptCommands();
    TimingTrace::watch(*this);
    fieldsOnDevice_ = configFields();
}

MainWindow::~MainWindow() {
    shutdown();
    delete historyWindow_.data();
}

ProgressView& MainWindow::progressView() { return *progressView_; }

MonitorView& MainWindow::monitor() { return *devicePage_->monitor(); }

void MainWindow::flushMonitor() { monitorFeed_->flush(); }

void MainWindow::openAbout() {
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    about_ = new AboutWindow(ctx_.dialogs, this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    CenterOver(*about_, *this);
    about_->show();
}

SettingsWindow* MainWindow::settingsWindow() const { return settingsWindow_; }

void MainWindow::openSettings() {
    LogInfo(ctx_, "User#Open Settings");
    if (settingsWindow_) {
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
        return;
    }
    SettingsWindowSetup setup;
    setup.settings = ctx_.settings.get();
    setup.currentPort = ctx_.settings.currentPort;
    setup.serviceLevel = ctx_.state.serviceLevel.load();
    setup.detectedPorts = ctx_.settings.detectedPorts;
    setup.settingsPath = ctx_.settings.filePath;
    setup.reportError = [ctx = ctx_](const std::string& text) mutable { ReportError(ctx, text); };
    // The new values count from the next connect; an open link keeps its parameters.
    setup.onSaved = [ctx = ctx_](const ProgramSettings& saved) mutable {
        ctx.settings.set(saved);
        ctx.settings.currentPort = saved.serial.port;
    };
    settingsWindow_ = new SettingsWindow(ctx_.dialogs, std::move(setup), this);
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    LogInfo(ctx_, "OPEN#Window_Settings");
    settingsWindow_->SerialPortSettings();
    LogInfo(ctx_, "PROCEDURE#SerialPortSettings:...done.");
    settingsWindow_->MatchSettings();
    LogInfo(ctx_, "PROCEDURE#MatchSettings:...done.");
    settingsWindow_->show();
}

void MainWindow::wireScriptCommands() {
    OperatingPage* page = operatingPage_;
    connect(page, &OperatingPage::addStepClicked, this, [this] {
        if (MayAddStep(ctx_, *this))
            openStepEditor();
    });
    connect(page, &OperatingPage::deleteStepClicked, this, [this] { DeleteSelectedStep(ctx_, *this); });
    connect(page, &OperatingPage::clearScriptClicked, this, [this] { ConfirmClearScript(ctx_, *this); });
    connect(page, &OperatingPage::readScriptClicked, this, [this] { ConfirmScriptRead(ctx_, *this); });
    connect(page, &OperatingPage::writeScriptClicked, this, [this] { ConfirmScriptWrite(ctx_, *this); });
    connect(page, &OperatingPage::deleteFromDeviceClicked, this, [this] { RequestScriptDelete(ctx_); });
    connect(page, &OperatingPage::openScriptClicked, this, [this] { LoadScriptRequest(ctx_, *this); });
    connect(page, &OperatingPage::saveScriptClicked, this, [this] { SaveScriptRequest(ctx_, *this); });
    // Clicks on the list edit it only while "Direct editing" is pressed.
    connect(page, &OperatingPage::stepDoubleClicked, this, [this] {
        if (operatingPage_->directEditingPressed())
            EditSelectedStep(ctx_, *this);
    });
    connect(page, &OperatingPage::stepsRightClicked, this, [this] {
        if (operatingPage_->directEditingPressed())
            EditNewStep(ctx_, *this);
    });
    connect(progressWindow_, &ProgressWindow::closedByUser, this, [this] { ++ctx_.state.transferAborts; });
}

StepEditorWindow* MainWindow::stepEditor() const { return stepEditor_.data(); }

void MainWindow::openStepEditor() {
    // One editor at a time: a second "Add Step" brings the open one to the front.
    if (stepEditor_) {
        stepEditor_->raise();
        stepEditor_->activateWindow();
        return;
    }
    stepEditor_ = new StepEditorWindow(ctx_, *this, this);
    stepEditor_->setAttribute(Qt::WA_DeleteOnClose);
    stepEditor_->show();
}

void MainWindow::scriptingToggled(bool checked) {
    // The list and the box exclude each other: scripting loads the presets itself.
    operatingPage_->setLoadingModeEnabled(!checked);
    if (checked) {
        SendCommand(ctx_, "/ss/scripting");
        ctx_.state.scripting = Scripting::Awaited;
    } else {
        ctx_.state.scripting = Scripting::Off;
    }
    UpdateScriptControls(ctx_);
}

void MainWindow::keepFocus() {
    if (!isActiveWindow())
        return;
    const QWidget* focused = focusWidget();
    if (focused && focused->isVisible() && focused->isEnabled())
        return;
    QWidget* page = tabs_->currentWidget();
    for (QWidget* next = page->nextInFocusChain(); next != page; next = next->nextInFocusChain()) {
        if (!page->isAncestorOf(next))
            break;
        if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
            const bool parked = focusBeforeDisable_ && focused == focusParked_;
            next->setFocus(Qt::TabFocusReason);
            if (parked || (focusBeforeDisable_ && !focusParked_))
                focusParked_ = next;
            return;
        }
    }
    tabs_->tabBar()->setFocus(Qt::TabFocusReason);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Back from a closed window, message box or dialog: the gadget that had the focus
    // may have gone meanwhile (a transfer disables buttons, a rule hides the script).
    if (event->type() == QEvent::ActivationChange)
        QMetaObject::invokeMethod(this, &MainWindow::keepFocus, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The history window is a window of its own; it goes with this one.
    if (historyWindow_)
        historyWindow_->close();
    event->accept();
    emit closed();
}

void MainWindow::shutdown() {
    monitorFeed_->close();
    gate_.close();
    if (progressView_)
        progressView_->shutdown();
}

} // namespace vantor
