#pragma once
// The About window: borderless, over the main window, closed only by its own button.

#include <QWidget>

namespace vantor {

class Dialogs;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow(Dialogs& dialogs, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void closeByButton();

    Dialogs& dialogs_;
    bool closing_ = false;
};

} // namespace vantor
