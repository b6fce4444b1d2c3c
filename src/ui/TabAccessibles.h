#pragma once
// How a screen reader meets the pages of a tab widget: each page is named by its tab,
// so that the tab's name is told as the focus enters the page (by Ctrl+Tab too), and
// the stack that holds the pages is no layer of its own to be told each time.

class QTabWidget;

namespace vantor {

// Names the pages of `tabs` by their tabs for assistive tools. Call once the tabs are
// added.
void NameTabPages(QTabWidget& tabs);

} // namespace vantor
