#pragma once
// The steps list of the main window as the script code sees it: one step text a row,
// empty rows allowed. The main window implements it; tests use a plain vector.
//
// Main thread only. A worker never reaches the list through this interface: what it
// needs is copied when the transfer starts, and the rows a read brings in arrive
// through the reply dispatcher (MainView::appendStep).

#include <string>
#include <vector>

namespace vantor {

class ScriptView {
public:
    virtual ~ScriptView() = default;
    // Every row's text, first row first.
    virtual std::vector<std::string> rows() = 0;
    // Removes every row (the list then has none at all).
    virtual void clear() = 0;
    virtual void append(const std::string& text) = 0;
    // Replaces the text of row `row` (counted from 0).
    virtual void setRow(int row, const std::string& text) = 0;
    virtual void removeRow(int row) = 0;
    // The selected row, -1 when none.
    virtual int selectedRow() = 0;
    virtual void selectRow(int row) = 0;
};

} // namespace vantor
