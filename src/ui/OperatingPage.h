#pragma once
// The "Operating" tab: the loading mode, the scripting switch, and the script editor
// with its device and file commands.

#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace vantor {

class OperatingPage : public QWidget {
    Q_OBJECT
public:
    explicit OperatingPage(QWidget* parent = nullptr);

    // The loading-mode list: selects the entry carrying `code`; false (and nothing
    // changes) when no entry does. The code of the selected entry, -1 when none.
    bool selectLoadingMode(int code);
    void selectLoadingPosition(int position);
    int loadingModeCode() const;
    void setLoadingModeEnabled(bool enabled);

    bool scriptingChecked() const;
    // Sets the scripting box without raising its event.
    void setScriptingChecked(bool checked);

    // The twelve script controls: shown and enabled, or hidden and disabled.
    void setScriptControlsActive(bool active);

    // The steps list.
    void appendStep(const QString& step);
    QListWidget* steps() const { return steps_; }
    std::vector<std::string> stepRows() const;
    void setStepRow(int row, const QString& text);
    // "Direct editing" is pressed: clicks on the steps list edit its rows.
    bool directEditingPressed() const;
    QPushButton* directEditingButton() const { return directEditing_; }
    // The number carried by the selected script-number entry, -1 when none.
    int scriptNumber() const;

    QCheckBox* scriptingBox() const { return scriptingBox_; }
    QComboBox* loadingModeList() const { return loadingModeList_; }

signals:
    void scriptingToggled(bool checked);
    void addStepClicked();
    void deleteStepClicked();
    void clearScriptClicked();
    void readScriptClicked();
    void writeScriptClicked();
    void deleteFromDeviceClicked();
    void openScriptClicked();
    void saveScriptClicked();
    // A left double click on a row, and a right click anywhere on the steps list.
    void stepDoubleClicked();
    void stepsRightClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Colours rows first to last the way the device would take them and says why in
    // their tooltip.
    void markSteps(int first, int last);

    QComboBox* loadingModeList_;
    QCheckBox* scriptingBox_;
    QListWidget* steps_;
    QComboBox* scriptNumberList_;
    QPushButton* directEditing_;
    std::vector<QWidget*> scriptControls_;
    bool marking_ = false; // marking changes the rows' data, which must not mark again
};

} // namespace vantor
