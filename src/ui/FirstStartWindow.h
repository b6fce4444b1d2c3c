#pragma once
// The first-start window `Window_Firstart`: a greeting question before the main
// window on the very first start.

#include "app/Logo.h"
#include "app/Startup.h"

#include <QImage>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantor {

// Copies a decoded RGBA image into a QImage (a null QImage when `image` is empty).
QImage ToQImage(const RgbaImage& image);

class FirstStartWindow : public QWidget {
    Q_OBJECT
public:
    // The logo is shown only when `logo` is a valid image.
    explicit FirstStartWindow(const RgbaImage& logo, QWidget* parent = nullptr);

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
