#pragma once
// Where the program's windows appear: top-level windows centred on the screen,
// child windows centred over their parent.

class QWidget;

namespace vantor {

// Centres `window` (its current size) on the screen it is on, or the primary screen.
void CenterOnScreen(QWidget& window);
// Centres `window` over `parent`'s client area.
void CenterOver(QWidget& window, const QWidget& parent);

// Keeps the fixed-size `window` within its screen's available area (a panel excluded),
// frame included: at a large scale or on a small screen its size yields to what the
// screen has, and where its content sits in a scroll area that content then scrolls.
// `fromHint`: the window's natural size is its size hint (a window with a layout);
// otherwise the size it is given (and grows to).
void KeepWithinScreen(QWidget& window, bool fromHint);

} // namespace vantor
