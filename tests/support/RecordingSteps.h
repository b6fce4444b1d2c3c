#pragma once
// The steps list as a plain vector, reachable both as the script code's ScriptView
// and as the main view the reply dispatcher appends read steps to.

#include "FakeViews.h"

#include "script/ScriptView.h"

namespace vantor::test {

class RecordingSteps : public RecordingMainView, public ScriptView {
public:
    RecordingSteps() { steps = {""}; } // a fresh window's list: one empty row

    std::vector<std::string> rows() override {
        std::lock_guard l(mutex);
        return steps;
    }
    void clear() override {
        std::lock_guard l(mutex);
        steps.clear();
        selected = -1;
    }
    void append(const std::string& text) override { appendStep(text); }
    void setRow(int row, const std::string& text) override {
        std::lock_guard l(mutex);
        steps.at(static_cast<std::size_t>(row)) = text;
    }
    void removeRow(int row) override {
        std::lock_guard l(mutex);
        steps.erase(steps.begin() + row);
        selected = -1;
    }
    int selectedRow() override { return selected; }
    void selectRow(int row) override { selected = row; }

    int selected = -1;
};

} // namespace vantor::test
