#pragma once
// Open menus as a screen reader needs them: named, told as they open, and the chosen
// item told again when Qt reports the focus elsewhere while the menu is still open.

class QMenu;
class QString;

namespace vantor {

// Names `menu` for assistive tools and tells them "<name> menu" each time it opens,
// before its chosen item. Qt shows an open menu to them as a popup menu, of which
// Orca 43 says nothing: it reads only the item chosen in it, and the person would
// not hear which menu opened.
void NameMenu(QMenu& menu, const QString& name);

} // namespace vantor
