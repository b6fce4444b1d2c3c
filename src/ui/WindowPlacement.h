#pragma once
// Where the program's windows appear: top-level windows centred on the screen,
// child windows centred over their parent.

class QWidget;

namespace vantor {

// Centres `window` (its current size) on the screen it is on, or the primary screen.
void CenterOnScreen(QWidget& window);
// Centres `window` over `parent`'s client area.
void CenterOver(QWidget& window, const QWidget& parent);

} // namespace vantor
