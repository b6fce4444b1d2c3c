#pragma once
// Shared helpers of the window tests: the one QApplication, a main window over a real
// Core with recording dialogs, and widget look-up by objectName.

#include "FakeViews.h"
#include "TempDir.h"

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vantor::test {

// The text a gadget shows: button, check box, label or frame title.
inline QString ShownText(const QWidget* widget) {
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(widget))
        return frame->title();
    return {};
}

// The documented place is the least a gadget gets: where its text needs more room it
// grows (a right-aligned label to the left) or moves right to make room for a
// neighbour that grew, in its own row, and never shrinks.
inline ::testing::AssertionResult HoldsPlace(const QRect& actual, const QRect& documented) {
    const bool row = actual.top() == documented.top() && actual.height() == documented.height();
    const bool room = actual.width() >= documented.width();
    const bool where = actual.contains(documented) || actual.left() > documented.left();
    if (row && room && where)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << actual.x() << "," << actual.y() << " " << actual.width() << "x"
                                         << actual.height() << ", documented " << documented.x() << ","
                                         << documented.y() << " " << documented.width() << "x" << documented.height();
}

// Shown as far as its own state goes (a gadget on a tab in the back counts as shown).
inline bool Shown(const QWidget* widget) { return !widget->isHidden(); }

struct MainWindowFixture : ::testing::Test {
    TempDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<TestApp> core;
    std::unique_ptr<MainWindow> window;

    void build(int serviceLevel = 0, uint8_t likefwupd = 0) {
        window.reset();
        core = std::make_unique<TestApp>(dialogs, dir.path());
        ProgramSettings settings = core->settings.get();
        settings.likefwupd = likefwupd;
        core->settings.set(settings);
        core->state.serviceLevel = static_cast<ServiceLevel>(serviceLevel);
        window = std::make_unique<MainWindow>(core->ctx);
        core->views.setMain(window.get());
        core->views.setProgress(&window->progressView());
        window->show();
    }
    void SetUp() override { build(); }
    void TearDown() override {
        if (core) {
            // A worker still running (a port search Connect started) would reach the
            // parts of the core below once they are gone.
            (void)QTest::qWaitFor([&] { return core->workers.running() == 0; }, 10000);
            core->views.setMain(nullptr);
            core->views.setProgress(nullptr);
        }
        window.reset();
    }

    template <class W = QWidget> W* child(const char* name) {
        W* widget = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
};

} // namespace vantor::test
