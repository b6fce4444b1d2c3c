#pragma once
// How a screen reader meets the pages of a tab widget: each page is named by its tab,
// so that the tab's name is told as the focus enters the page (by Ctrl+Tab too), the
// stack that holds the pages is no layer of its own to be told each time, and the tab
// row holds its tabs alone (Qt counts its two scroll arrows among them: "2 of 5" for
// the second of three tabs).

class QTabWidget;

namespace vantor {

// Makes Qt build the interfaces of a tab widget's row and pages; before the tab widget
// is made (Qt keeps the first interface it builds for a widget).
void InstallTabAccessibles();

// Names the pages of `tabs` by their tabs for assistive tools. Call once the tabs are
// added.
void NameTabPages(QTabWidget& tabs);

} // namespace vantor
