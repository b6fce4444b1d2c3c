#pragma once
// The first-start window `Window_Firstart`: a greeting question before the main
// window on the very first start.

#include "app/Logo.h"

#include <QImage>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantor {

// The first-start handler's results.
inline constexpr int kFirstStartClosed = 0;
inline constexpr int kFirstStartStarted = 2;

// Copies a decoded RGBA image into a QImage (a null QImage when `image` is empty).
QImage ToQImage(const RgbaImage& image);

class FirstStartWindow : public QWidget {
    Q_OBJECT
public:
    // The logo is shown only when `logo` is a valid image.
    explicit FirstStartWindow(const RgbaImage& logo, QWidget* parent = nullptr);

    // kFirstStartClosed, kFirstStartStarted, or -1 while neither happened.
    int result() const { return result_; }

signals:
    // The window is done: close box (0) or start button (2).
    void finished(int result);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answerChanged(int index);
    void finish(int result);

    QComboBox* answers_;
    QLabel* modelLabel_;
    QComboBox* models_;
    int result_ = -1;
};

} // namespace vantor
