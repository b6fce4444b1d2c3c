#pragma once
// The step editor: builds one step from an action, an amplifier address (or all of
// them) and a channel or preset, and puts it into the steps list.

#include "app/Context.h"
#include "script/ScriptView.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vantor {

class Ipv4Edit;

class StepEditorWindow : public QWidget {
    Q_OBJECT
public:
    // A window owned by `parent`, centred over it; `steps` must outlive it.
    StepEditorWindow(Context ctx, ScriptView& steps, QWidget* parent);

    QComboBox* actionList() const { return actionList_; }
    Ipv4Edit* addressField() const { return addressField_; }
    QCheckBox* allAmplifiersBox() const { return allAmplifiers_; }
    QLabel* parameterLabel() const { return parameterLabel_; }
    QComboBox* parameterList() const { return parameterList_; }
    QPushButton* confirmButton() const { return confirm_; }

    // The confirm button: adds the step and closes, or refuses and stays open.
    void confirm();

private:
    void actionChanged();
    void allAmplifiersToggled(bool checked);

    Context ctx_;
    ScriptView& steps_;
    QComboBox* actionList_;
    Ipv4Edit* addressField_;
    QCheckBox* allAmplifiers_;
    QLabel* parameterLabel_;
    QComboBox* parameterList_;
    QPushButton* confirm_;
};

} // namespace vantor
