#pragma once

#include <QObject>

namespace vantor {

// Activates each of the program's windows as it opens and gives the activation back
// to the window below when it closes, as a window manager does. Without one (a bare
// X session) nobody else does: X leaves the keyboard focus on the root window, keys
// reach at most the window under the pointer, and Qt, never told that the window is
// active, leaves Tab and the shortcuts dead. With a window manager it only asks for
// what the window manager does anyway. Installed on the application for its lifetime.
class WindowActivation final : public QObject {
public:
    explicit WindowActivation(QObject* parent = nullptr);
    ~WindowActivation() override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};

} // namespace vantor
