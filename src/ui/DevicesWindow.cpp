/*
 * Shows the ports a PortSurvey reads as a filterable, sortable table and hands a chosen port to
 * the main window through the callbacks in setup_. Survey events arrive on the survey's threads
 * and are posted to this window's thread, each tagged with a run number. refresh and start raise
 * run_, so anything an older reading queued is ignored. A stopped survey is parked in stopped_,
 * and the next one starts only once its threads report none running. A timer keeps the rows of
 * ports the main window holds in step with that window's reading.
 */
#include "ui/DevicesWindow.h"

#include "ui/DeviceListModel.h"
#include "ui/Fonts.h"
#include "ui/Gadgets.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>

#include <variant>

namespace vantor {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 420;
// How often a stopped reading is looked at until its threads have let go of their ports.
constexpr int kPortsFreeCheckMs = 10;

// How often the row of the port the main window holds follows what that window reads.
constexpr int kHeldRowLookMs = 250;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Two absent chips are equal, and one absent is not. Present chips compare only serial, firmware
// and hardware.
bool SameChip(const std::optional<ChipInfo>& a, const std::optional<ChipInfo>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->serial == b->serial && a->firmware == b->firmware && a->hardware == b->hardware;
}

// Same rule as SameChip, over the five configuration values the table shows.
bool SameConfig(const std::optional<DeviceConfig>& a, const std::optional<DeviceConfig>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->deviceIp == b->deviceIp && a->netmask == b->netmask && a->ampIp == b->ampIp && a->ampPort == b->ampPort &&
           a->loadingMode == b->loadingMode;
}

} // namespace

// CustomizeWindowHint leaves only the listed title-bar controls, so there is no minimize button.
DevicesWindow::DevicesWindow(DevicesWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
    setObjectName(QStringLiteral("Window_Devices"));
    setWindowTitle(QStringLiteral("Devices"));
    setFont(ProgramFont(FontRole::Gadget));
    resize(kWidth, kHeight);

    QLabel* filterLabel = MakeLabel(this, "devicesFilterLabel", QStringLiteral("Filter"), {}, FontRole::Gadget);
    filterEdit_ = Place(new QLineEdit(this), "devicesFilterEdit", {}, FontRole::Gadget);
    filterEdit_->setClearButtonEnabled(true);
    LabelGadget(*filterLabel, *filterEdit_);
    QPushButton* portsFileButton =
        MakeButton(this, "devicesPortsFileButton", QStringLiteral("Ports file..."), {}, FontRole::Gadget);
    portsFileLabel_ = MakeLabel(this, "devicesPortsFileLabel", {}, {}, FontRole::Gadget);

    QLabel* tableLabel = MakeLabel(this, "devicesTableLabel", QStringLiteral("Devices"), {}, FontRole::Gadget);
    model_ = new DeviceListModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // The proxy sorts by kSortRole, so the address and port columns order by value. The text
    // columns give their text under that role and sort by it.
    proxy_->setSortRole(DeviceListModel::kSortRole);
    proxy_->setFilterKeyColumn(-1); // a row stays when any of its cells holds the text
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table_ = Place(new QTableView(this), "devicesTable", {}, FontRole::Gadget);
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false); // Tab goes on to the next gadget, arrows move in the table
    table_->setSortingEnabled(true);
    // Starts sorted by port name; the header lets the person pick another column.
    table_->sortByColumn(DeviceListModel::PortColumn, Qt::AscendingOrder);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    LabelGadget(*tableLabel, *table_);

    progressLabel_ = MakeLabel(this, "devicesProgressLabel", {}, {}, FontRole::Gadget);
    refreshButton_ = MakeButton(this, "devicesRefreshButton", QStringLiteral("Refresh"), {}, FontRole::Gadget);
    QPushButton* connectButton =
        MakeButton(this, "devicesConnectButton", QStringLiteral("Connect"), {}, FontRole::Gadget);
    QPushButton* closeButton = MakeButton(this, "devicesCloseButton", QStringLiteral("Close"), {}, FontRole::Gadget);

    auto* top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(filterEdit_, 1);
    top->addWidget(portsFileButton);
    top->addWidget(portsFileLabel_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progressLabel_, 1);
    buttons->addWidget(refreshButton_);
    buttons->addWidget(connectButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tableLabel);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    // Tab order follows the screen: filter, ports file, table, then the buttons from left to
    // right.
    setTabOrder(filterEdit_, portsFileButton);
    setTabOrder(portsFileButton, table_);
    setTabOrder(table_, refreshButton_);
    setTabOrder(refreshButton_, connectButton);
    setTabOrder(connectButton, closeButton);

    // The typed text is matched literally, without regard to case, in any column.
    connect(filterEdit_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    // Enter, Return and a double click.
    connect(table_, &QAbstractItemView::activated, this, &DevicesWindow::openRow);
    // An empty table gives an invalid current index, which openRow ignores.
    connect(connectButton, &QPushButton::clicked, this, [this] { openRow(table_->currentIndex()); });
    connect(refreshButton_, &QPushButton::clicked, this, &DevicesWindow::refresh);
    connect(portsFileButton, &QPushButton::clicked, this, &DevicesWindow::choosePortsFile);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The first row is the current one as soon as there is one, so Enter has a row to open.
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!table_->currentIndex().isValid() && proxy_->rowCount() > 0)
            table_->setCurrentIndex(proxy_->index(0, 0));
    });

    // The main window's own read of its port ends after the row was made: the row follows.
    auto* heldLook = new QTimer(this);
    heldLook->setInterval(kHeldRowLookMs);
    connect(heldLook, &QTimer::timeout, this, &DevicesWindow::followHeldRow);
    heldLook->start();

    CloseOnEscape(*this);
    showPortsFile();
    // Centred on the parent's middle in screen coordinates. Without a parent, the window keeps its
    // default place.
    if (parent) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(parent->mapToGlobal(parent->rect().center()));
        setGeometry(area);
    }
    table_->setFocus();
    start();
}

// A reading still running is stopped and parked in stopped_, which is then destroyed with the
// window.
DevicesWindow::~DevicesWindow() { stopSurvey(); }

void DevicesWindow::stopSurvey() {
    if (!survey_)
        return;
    survey_->stop(); // no event comes after this
    // Moving the stopped survey to stopped_ keeps it alive until whenPortsFree sees its threads
    // finished.
    stopped_ = std::move(survey_);
}

// While the stopped survey still has threads running, polls every 10 ms and carries the same
// callback into each retry. With nothing stopped, it runs the callback at once. The timer's
// context is this window, so no retry runs after the window is gone.
void DevicesWindow::whenPortsFree(std::function<void()> then) {
    if (stopped_ && stopped_->running() > 0) {
        QTimer::singleShot(kPortsFreeCheckMs, this,
                           [this, then = std::move(then)]() mutable { whenPortsFree(std::move(then)); });
        return;
    }
    stopped_.reset();
    then();
}

void DevicesWindow::refresh() {
    // A reading cut short emits readingDone here, because the run_ bump also drops its finished
    // event; each reading so ends with one readingDone. The next reading starts only once the old
    // one's ports are free.
    const bool wasReading = survey_ != nullptr;
    stopSurvey();
    ++run_; // what the stopped reading had queued is dropped
    if (wasReading)
        emit readingDone();
    showProgress(QStringLiteral("Looking for ports..."));
    whenPortsFree([this] { start(); });
}

void DevicesWindow::start() {
    if (survey_)
        return;
    // The plan comes from setup_ each time, and the ports file is read again on each start. A file
    // that cannot be read leaves the plan's own list in place, and its message is kept for every
    // progress text.
    SurveyPlan plan = setup_.plan ? setup_.plan() : SurveyPlan{};
    listProblem_.clear();
    if (!setup_.portsFile.empty()) {
        auto list = ReadPortsList(setup_.portsFile);
        if (auto* ports = std::get_if<std::vector<std::string>>(&list))
            plan.listed = std::move(*ports);
        else
            listProblem_ = std::get<std::string>(list);
    }
    model_->clear();
    total_ = 0;
    read_ = 0;
    // Each event handler captures this run's number, so a later refresh or start makes it
    // obsolete.
    const uint64_t run = ++run_;
    showProgress(QStringLiteral("Looking for ports..."));
    // The events come from the reading's threads; each is handed to this window's thread.
    PortSurvey::Events events;
    events.listed = [this, run](std::size_t total) {
        QMetaObject::invokeMethod(
            this,
            [this, run, total] {
                if (run != run_)
                    return;
                total_ = total;
                showProgress(QStringLiteral("Reading %1 ports...").arg(total));
            },
            Qt::QueuedConnection);
    };
    events.read = [this, run](const std::optional<PortReading>& reading) {
        QMetaObject::invokeMethod(
            this, [this, run, reading] { received(reading, run); }, Qt::QueuedConnection);
    };
    events.done = [this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { finished(run); }, Qt::QueuedConnection);
    };
    survey_ = PortSurvey::Start(std::move(plan), std::move(events));
}

void DevicesWindow::received(const std::optional<PortReading>& reading, uint64_t run) {
    if (run != run_)
        return;
    // Every event counts toward read_, even one without a reading. For a Connected port, the main
    // window's own reading is shown when heldReading gives one; otherwise the survey's reading is
    // shown.
    ++read_;
    if (reading) {
        const std::optional<PortReading> held = reading->answer == PortAnswer::Connected && setup_.heldReading
                                                    ? setup_.heldReading(reading->port)
                                                    : std::nullopt;
        model_->put(held ? *held : *reading);
    }
    showProgress(QStringLiteral("Read %1 of %2 ports...").arg(read_).arg(total_));
}

void DevicesWindow::finished(uint64_t run) {
    if (run != run_)
        return;
    survey_.reset();
    // A row counts as answering when it is marked Answers or Connected. For example, 5 rows with 2
    // answering and 1 connected read "Done: 5 ports, 3 with a device answering."
    int answering = 0;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const PortAnswer answer = model_->reading(row).answer;
        answering += answer == PortAnswer::Answers || answer == PortAnswer::Connected ? 1 : 0;
    }
    showProgress(QStringLiteral("Done: %1 ports, %2 with a device answering.").arg(model_->rowCount()).arg(answering));
    emit readingDone();
}

void DevicesWindow::followHeldRow() {
    if (!setup_.heldReading)
        return;
    // For each Connected row, asks the main window for its current reading of that port.
    for (int row = 0; row < model_->rowCount(); ++row) {
        const PortReading& shown = model_->reading(row);
        if (shown.answer != PortAnswer::Connected)
            continue;
        const std::optional<PortReading> now = setup_.heldReading(shown.port);
        // When nothing is held, this refreshes at once unless a reading is running; in that case a
        // later tick tries again after the reading ends. The return matters: refresh can start a
        // new reading synchronously, and that clears the model under this loop.
        if (!now) {
            // Let go (disconnected, or another port taken): what is there is read anew.
            if (!survey_)
                refresh();
            return;
        }
        // Only a change is put, so that a screen reader is told of nothing else.
        if (!SameChip(now->chip, shown.chip) || !SameConfig(now->config, shown.config))
            model_->put(*now);
    }
}

void DevicesWindow::showProgress(const QString& text) {
    // A ports-file problem is appended to every progress text until a start reads the file without
    // error.
    SetNews(*progressLabel_, listProblem_.empty() ? text : text + QStringLiteral(" ") + Text(listProblem_));
}

void DevicesWindow::showPortsFile() {
    portsFileLabel_->setText(setup_.portsFile.empty() ? QStringLiteral("Ports file: none")
                                                      : QStringLiteral("Ports file: ") + Text(setup_.portsFile));
}

void DevicesWindow::choosePortsFile() {
    const std::string path = setup_.choosePortsFile ? setup_.choosePortsFile() : std::string();
    // An empty path means nothing was chosen. Otherwise the path is kept through keepPortsFile,
    // shown, and read by a fresh reading.
    if (path.empty())
        return;
    setup_.portsFile = path;
    if (setup_.keepPortsFile)
        setup_.keepPortsFile(path);
    showPortsFile();
    refresh();
}

void DevicesWindow::openRow(const QModelIndex& index) {
    if (!index.isValid() || !setup_.openPort)
        return;
    // The index belongs to the proxy, whose sorted and filtered order differs from the model's, so
    // it is mapped to the source row before the port is looked up.
    const std::string port = model_->reading(proxy_->mapToSource(index).row()).port;
    setup_.openPort(port);
    // The main window holds another port now: read the list again, that port shown as
    // connected and the one it let go of opened again.
    refresh();
}

} // namespace vantor
