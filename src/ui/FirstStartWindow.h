#pragma once
// The first-start window `Window_Firstart`: a greeting question before the main
// window on the very first start.

#include "app/Startup.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantor {

class FirstStartWindow : public QWidget {
    Q_OBJECT
public:
    // The logo is read from `logoPath` and shown only when it is a sound image there.
    explicit FirstStartWindow(const QString& logoPath, QWidget* parent = nullptr);

    // How the window ended; CannotOpen while it has not ended yet.
    FirstStartAnswer result() const { return result_; }

signals:
    // The window is done: closed with its close box, or the start button was pressed.
    void finished(vantor::FirstStartAnswer result);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answerChanged(int index);
    void finish(FirstStartAnswer result);

    QComboBox* answers_;
    QLabel* modelLabel_;
    QComboBox* models_;
    FirstStartAnswer result_ = FirstStartAnswer::CannotOpen;
};

} // namespace vantor
