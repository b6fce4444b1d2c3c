/*
 * Builds a fixed-size dialog in which a person picks an action from kStepActions, types an
 * amplifier address or leaves the all-amplifiers value behind the @all box, and, for an action
 * whose ParameterFor choice is shown, picks a number from 1 up to that choice's highest. Changing
 * the action rebuilds the parameter row, and toggling @all fills or clears the address field and
 * locks or unlocks it. Confirming hands the kind, the address value and the parameter to
 * StepFromEditor: only an Ok step goes into the steps view and closes the window, while a refused
 * one reports kEditorRefusal and leaves it open.
 */
#include "ui/StepEditorWindow.h"

#include "app/Session.h"
#include "script/StepCommands.h"
#include "script/StepRules.h"
#include "ui/Gadgets.h"
#include "ui/Ipv4Edit.h"
#include "ui/TextAccessibles.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace vantor {

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr uint32_t kAllAmplifiers = 0xFFFFFFFFu;
const char* const kHeading = "Add a new Step to Script";
} // namespace

// A dialog window, as the settings window is: the window system keeps a dialog above
// the window that owns it, so neither a click on the main window nor a message box
// (which hands the focus back to the main window) puts the editor behind it.
StepEditorWindow::StepEditorWindow(Context ctx, ScriptView& steps, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ctx_(ctx), steps_(steps) {
    setObjectName(QStringLiteral("stepEditorWindow"));
    InstallTextAccessibles();
    setWindowTitle(QString());
    // The caption stays empty; a screen reader names the window after its heading.
    setAccessibleName(QString::fromLatin1(kHeading));
    setFixedSize(kWidth, kHeight);

    MakeLabel(this, "headingLabel", QString::fromLatin1(kHeading), QRect(10, 10, 580, 30), FontRole::Gadget,
              Qt::AlignHCenter);

    actionList_ = Place(new QComboBox(this), "actionList", QRect(10, 50, 580, 30), FontRole::Gadget);
    for (const StepAction& action : kStepActions)
        actionList_->addItem(QString::fromLatin1(action.text.data(), static_cast<qsizetype>(action.text.size())),
                             static_cast<qlonglong>(action.kind));
    // No action is chosen at first, so confirming sends kind -1 until one is picked. This runs
    // before the signal is connected, so actionChanged does not fire here, and the parameter row
    // is hidden by hand below instead.
    actionList_->setCurrentIndex(-1);
    // Unlabelled: the description tells what the list is for where the name is the entry.
    actionList_->setAccessibleName(QStringLiteral("Action"));
    actionList_->setAccessibleDescription(actionList_->accessibleName());

    auto* addressLabel = MakeLabel(this, "addressLabel", QStringLiteral("Step AMP IP"), QRect(10, 100, 160, 30),
                                   FontRole::Label, Qt::AlignRight);
    addressField_ = Place(new Ipv4Edit(this), "addressField", QRect(190, 100, 170, 25), FontRole::Gadget);
    addressField_->setAccessibleFieldName(addressLabel->text());
    addressLabel->setBuddy(addressField_);
    // The field and the @all box are set to agree by hand: setChecked(true) comes before the
    // toggled signal is connected, so allAmplifiersToggled does not run for it.
    addressField_->setValue(kAllAmplifiers);
    addressField_->setEnabled(false);
    allAmplifiers_ =
        MakeCheckBox(this, "allAmplifiersBox", QStringLiteral("@all"), QRect(370, 100, 80, 25), FontRole::Gadget);
    allAmplifiers_->setChecked(true);

    parameterLabel_ = MakeLabel(this, "parameterLabel", QStringLiteral("Channel"), QRect(10, 140, 160, 30),
                                FontRole::Label, Qt::AlignRight);
    parameterList_ = Place(new QComboBox(this), "parameterList", QRect(190, 140, 70, 30), FontRole::Gadget);
    LabelGadget(*parameterLabel_, *parameterList_);
    parameterLabel_->hide();
    parameterList_->hide();

    confirm_ =
        MakeButton(this, "confirmButton", QString::fromLatin1(kHeading), QRect(200, 360, 200, 30), FontRole::Default);

    connect(allAmplifiers_, &QCheckBox::toggled, this, &StepEditorWindow::allAmplifiersToggled);
    connect(actionList_, &QComboBox::currentIndexChanged, this, &StepEditorWindow::actionChanged);
    connect(confirm_, &QPushButton::clicked, this, &StepEditorWindow::confirm);

    // The size and screen adjustments come before centring, so CenterOver works from the window's
    // final size.
    TextFit::keep(*this, true);
    KeepWithinScreen(*this, false);
    CloseOnEscape(*this);
    if (parent)
        CenterOver(*this, *parent);
}

// Unchecking clears the field rather than keeping the all-amplifiers value, so the person types a
// fresh address into an empty field.
void StepEditorWindow::allAmplifiersToggled(bool checked) {
    if (checked)
        addressField_->setValue(kAllAmplifiers);
    else
        addressField_->clear();
    addressField_->setEnabled(!checked);
}

void StepEditorWindow::actionChanged() {
    // An empty list or no selection gives -1; otherwise the entry's data is the StepAction kind
    // stored when the list was filled.
    const int64_t kind = actionList_->currentIndex() < 0 ? -1 : actionList_->currentData().toLongLong();
    const ParameterChoice choice = ParameterFor(kind);
    // The list is cleared even when the row stays hidden, so an action without a parameter leaves
    // it empty and confirm reads -1. For a choice whose highest is 4, the entries are 1 to 4, each
    // carrying its own number, and none is selected until the person picks one.
    parameterList_->clear();
    if (choice.shown) {
        parameterLabel_->setText(QString::fromStdString(choice.label));
        parameterList_->setAccessibleName(parameterLabel_->text());
        for (int value = 1; value <= choice.highest; ++value)
            parameterList_->addItem(QString::number(value), value);
        parameterList_->setCurrentIndex(-1);
    }
    parameterLabel_->setVisible(choice.shown);
    parameterList_->setVisible(choice.shown);
}

void StepEditorWindow::confirm() {
    const int64_t kind = actionList_->currentIndex() < 0 ? -1 : actionList_->currentData().toLongLong();
    // -1 marks no chosen parameter, including a hidden, empty list.
    const int64_t parameter = parameterList_->currentIndex() < 0 ? -1 : parameterList_->currentData().toLongLong();
    // While @all is checked, the address value is kAllAmplifiers.
    const EditorStep step = StepFromEditor(kind, addressField_->value(), parameter);
    switch (step.status) {
    case EditorStep::Status::Refused:
        ReportError(ctx_, std::string(kEditorRefusal));
        break;
    // Nothing happens here: no message, and the window stays open.
    case EditorStep::Status::NoStep:
        break;
    case EditorStep::Status::Ok:
        PlaceEditorStep(steps_, step.text);
        // The window closes only after the step has been placed.
        close();
        break;
    }
}

} // namespace vantor
