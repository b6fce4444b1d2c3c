/*
 * Builds the operating tab: a loading-mode list, the scripting box, a steps list with editing
 * buttons, a script-number list, and buttons for device and file script commands. The page acts on
 * none of its buttons itself. Each click, and each double or right click on the list, is passed on
 * as one of the page's own signals for other code to handle. Whenever the list model inserts rows
 * or changes their text, the rows are checked with StepProblem and marked. The script controls are
 * collected once so they can be shown or hidden together.
 */
#include "ui/OperatingPage.h"

#include "config/ConfigFields.h"
#include "script/StepRules.h"
#include "ui/Gadgets.h"
#include "ui/StepsAccessible.h"
#include "ui/TextFit.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <optional>

namespace vantor {

OperatingPage::OperatingPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("operatingPage"));
    loadingModeList_ = Place(new QComboBox(this), "loadingModeList", QRect(190, 50, 700, 30), FontRole::Gadget);
    // Each entry carries its code as item data, so selectLoadingMode and loadingModeCode work by
    // code and never depend on the entry's position in the list.
    for (const LoadingModeEntry& mode : LoadingModes())
        loadingModeList_->addItem(QString::fromUtf8(mode.text.data(), static_cast<qsizetype>(mode.text.size())),
                                  mode.code);
    // Nothing is chosen until the device's configuration is shown.
    loadingModeList_->setCurrentIndex(-1);
    auto* modeLabel = MakeLabel(this, "loadingModeLabel", QStringLiteral("Loading Handling"), QRect(20, 50, 160, 30),
                                FontRole::Label, Qt::AlignRight);
    LabelGadget(*modeLabel, *loadingModeList_);

    scriptingBox_ = MakeCheckBox(this, "scriptingBox", QStringLiteral("Scripting actived"), QRect(190, 100, 150, 20),
                                 FontRole::Gadget);
    // The box's toggle is forwarded as scriptingToggled; setScriptingChecked blocks it, so only
    // changes the user makes reach the signal.
    connect(scriptingBox_, &QCheckBox::toggled, this, &OperatingPage::scriptingToggled);

    InstallStepsAccessible();
    steps_ = Place(new QListWidget(this), "stepsList", QRect(10, 150, 600, 250), FontRole::Gadget);
    steps_->setSelectionMode(QAbstractItemView::SingleSelection);
    steps_->setToolTip(
        QStringLiteral("If direct editing on, double left click to editing a step. Right click to add new step"));
    steps_->setAccessibleName(QStringLiteral("Steps"));
    // With a custom policy a right click raises customContextMenuRequested instead of a menu; its
    // position argument is dropped when it is forwarded as stepsRightClicked.
    steps_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(steps_, &QListWidget::customContextMenuRequested, this, &OperatingPage::stepsRightClicked);
    connect(steps_, &QListWidget::itemDoubleClicked, this, &OperatingPage::stepDoubleClicked);
    // The page filters the list's key presses so direct editing can be done from the keyboard.
    steps_->installEventFilter(this);
    // A row the device would refuse shows it as soon as it is in the list, however it
    // got there (editor, direct editing, file, device).
    QAbstractItemModel* rows = steps_->model();
    // rowsInserted gives an inclusive first and last row, which is the same range markSteps takes.
    connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { markSteps(first, last); });
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means any role may have changed, so the rows are checked
                // again; changes only to colour or tooltip do not mark again.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    markSteps(from.row(), to.row());
            });
    // The list opens with one empty row; the rowsInserted connection is already made, so this row
    // is marked like any other.
    steps_->addItem(QString());

    // Every button is created through this helper, so all of them get the default font.
    const auto button = [this](const char* name, const char* text, const QRect& geometry) {
        return MakeButton(this, name, QString::fromLatin1(text), geometry, FontRole::Default);
    };
    auto* addStep = button("addStepButton", "Add Step", QRect(620, 150, 80, 25));
    auto* deleteStep = button("deleteStepButton", "Delete Step", QRect(620, 210, 80, 25));
    auto* clearScript = button("clearScriptButton", "Clear Script", QRect(620, 260, 80, 25));
    directEditing_ = button("directEditingButton", "Direct editing", QRect(620, 375, 80, 25));
    // Checkable, so it stays pressed; its checked state gates the key handling in eventFilter and
    // is what directEditingPressed reports.
    directEditing_->setCheckable(true);
    auto* numberLabel =
        MakeLabel(this, "scriptNumberLabel", QStringLiteral("Script "), QRect(790, 155, 45, 25), FontRole::Gadget);
    scriptNumberList_ = Place(new QComboBox(this), "scriptNumberList", QRect(840, 150, 50, 30), FontRole::Gadget);
    // Entries 1 to 6 each carry their own number as data; index 0 is selected, so scriptNumber
    // starts at 1.
    for (int number = 1; number <= 6; ++number)
        scriptNumberList_->addItem(QString::number(number), number);
    scriptNumberList_->setCurrentIndex(0);
    LabelGadget(*numberLabel, *scriptNumberList_);
    auto* readScript = button("readScriptButton", "Read Script", QRect(770, 190, 120, 30));
    auto* writeScript = button("writeScriptButton", "Write Script", QRect(770, 230, 120, 30));
    auto* deleteFromDevice = button("deleteFromDeviceButton", "Delete from Device", QRect(770, 270, 120, 30));
    auto* openScript = button("openScriptButton", "Open local Script", QRect(770, 330, 120, 30));
    auto* saveScript = button("saveScriptButton", "Script local save", QRect(770, 370, 120, 30));

    connect(addStep, &QPushButton::clicked, this, &OperatingPage::addStepClicked);
    connect(deleteStep, &QPushButton::clicked, this, &OperatingPage::deleteStepClicked);
    connect(clearScript, &QPushButton::clicked, this, &OperatingPage::clearScriptClicked);
    connect(readScript, &QPushButton::clicked, this, &OperatingPage::readScriptClicked);
    connect(writeScript, &QPushButton::clicked, this, &OperatingPage::writeScriptClicked);
    connect(deleteFromDevice, &QPushButton::clicked, this, &OperatingPage::deleteFromDeviceClicked);
    connect(openScript, &QPushButton::clicked, this, &OperatingPage::openScriptClicked);
    connect(saveScript, &QPushButton::clicked, this, &OperatingPage::saveScriptClicked);

    // The loading-mode list and the scripting box are outside this set, so setScriptControlsActive
    // never hides or disables them.
    scriptControls_ = {steps_,      addStep,          directEditing_,    deleteStep,
                       clearScript, numberLabel,      scriptNumberList_, readScript,
                       writeScript, deleteFromDevice, openScript,        saveScript};
    TextFit::keep(*this, false);
}

bool OperatingPage::selectLoadingMode(int code) {
    // findData gives -1 when no entry carries the code, and the current selection is left as it
    // was.
    const int position = loadingModeList_->findData(code);
    if (position < 0)
        return false;
    loadingModeList_->setCurrentIndex(position);
    return true;
}

// The position goes straight to the list; -1 clears the selection, as the constructor does.
void OperatingPage::selectLoadingPosition(int position) { loadingModeList_->setCurrentIndex(position); }

int OperatingPage::loadingModeCode() const {
    // The index is tested first because with no selection currentData is an invalid QVariant whose
    // toInt is 0, which could pass for a code.
    return loadingModeList_->currentIndex() < 0 ? -1 : loadingModeList_->currentData().toInt();
}

void OperatingPage::setLoadingModeEnabled(bool enabled) { loadingModeList_->setEnabled(enabled); }

bool OperatingPage::scriptingChecked() const { return scriptingBox_->isChecked(); }

void OperatingPage::setScriptingChecked(bool checked) {
    // The blocker holds until the end of the scope, so setting the box here never emits toggled or
    // scriptingToggled.
    const QSignalBlocker quiet(scriptingBox_);
    scriptingBox_->setChecked(checked);
}

void OperatingPage::setScriptControlsActive(bool active) {
    for (QWidget* control : scriptControls_) {
        control->setVisible(active);
        // Each control gets the same value for visibility and for enabled.
        control->setEnabled(active);
    }
}

bool OperatingPage::eventFilter(QObject* watched, QEvent* event) {
    // With "Direct editing" pressed the list is worked from the keyboard as with the
    // mouse: Enter or F2 edits the selected step (a double click), Insert adds one (a
    // right click), Delete removes the selected one ("Delete Step"). The arrow keys
    // move the selection as in any list.
    if (watched != steps_ || event->type() != QEvent::KeyPress || !directEditing_->isChecked())
        return QWidget::eventFilter(watched, event);
    // The cast is sound because the event type was already checked to be KeyPress.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified or keypad keys are handled: keypad Enter carries KeypadModifier, and OR-ing
    // it in still gives KeypadModifier, so it matches; Shift+Delete gives Shift plus Keypad, which
    // does not match and goes to default handling.
    if ((key->modifiers() | Qt::KeypadModifier) != Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        // The key reuses the signal the mouse path emits, and returning true consumes it so the
        // list does not handle it as well.
        emit stepDoubleClicked();
        return true;
    case Qt::Key_Insert:
        emit stepsRightClicked();
        return true;
    case Qt::Key_Delete:
        emit deleteStepClicked();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void OperatingPage::appendStep(const QString& step) { steps_->addItem(step); }

// Rows are returned in list order, each text converted to UTF-8 by toStdString.
std::vector<std::string> OperatingPage::stepRows() const {
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(steps_->count()));
    for (int row = 0; row < steps_->count(); ++row)
        rows.push_back(steps_->item(row)->text().toStdString());
    return rows;
}

void OperatingPage::setStepRow(int row, const QString& text) {
    // item returns null for a row outside the list, so such a row is ignored.
    if (QListWidgetItem* item = steps_->item(row))
        item->setText(text);
}

bool OperatingPage::directEditingPressed() const { return directEditing_->isChecked(); }

void OperatingPage::markSteps(int first, int last) {
    // Setting colours and tooltips below changes item data and so raises dataChanged, which calls
    // back in here; the flag stops that recursion.
    if (marking_)
        return;
    marking_ = true;
    // first is clamped to 0 and the loop stops at count; for example, adding the first row gives
    // first = last = 0, so only row 0 is checked.
    for (int row = std::max(first, 0); row <= last && row < steps_->count(); ++row) {
        QListWidgetItem* item = steps_->item(row);
        const std::optional<std::string> problem = StepProblem(item->text().toStdString());
        if (problem) {
            item->setForeground(QColor(200, 0, 0));
            item->setBackground(QColor(255, 228, 228));
            item->setToolTip(QString::fromStdString(*problem));
        } else {
            // Clearing the roles, rather than setting colours, returns the row to the list's
            // palette and removes any earlier tooltip.
            item->setData(Qt::ForegroundRole, QVariant());
            item->setData(Qt::BackgroundRole, QVariant());
            item->setData(Qt::ToolTipRole, QVariant());
        }
    }
    marking_ = false;
}

int OperatingPage::scriptNumber() const {
    // Same as loadingModeCode: with no selection, -1 is returned instead of the 0 an invalid
    // QVariant would give.
    return scriptNumberList_->currentIndex() < 0 ? -1 : scriptNumberList_->currentData().toInt();
}

} // namespace vantor
