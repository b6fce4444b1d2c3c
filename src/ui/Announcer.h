#pragma once
// News for a screen reader wherever its focus is: a status that changed, a transfer's
// message. A reader reads a changed label only while it has the focus, which a status
// line never has; a notification that appears is read at once.

class QString;
class QWidget;

namespace vantor {

// Tells `text` to assistive tools as a notification of the window that holds
// `widget`: at once while that window is the active one, else once it is active
// again (a transfer's window closing, a question answered), the latest news only.
// Shows nothing on screen; costs nothing while no tool listens.
void Announce(QWidget& widget, const QString& text);

} // namespace vantor
