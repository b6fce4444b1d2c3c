#pragma once
// The parts of the program that almost every routine reaches, by reference. main.cpp
// builds each part once and never destroys it (workers may outlive main()); tests
// build their own.

#include "app/DeviceState.h"
#include "app/Log.h"
#include "app/ProgramSettings.h"
#include "app/TransferHooks.h"
#include "app/Views.h"
#include "app/Workers.h"
#include "link/Link.h"

namespace vantor {

struct Context {
    DeviceState& state;
    SettingsStore& settings;
    Log& log;
    Dialogs& dialogs;
    ViewSlots& views;
    Link& link;
    Workers& workers;
    LoopWake& wake;
    TransferHooks& hooks;

    MainView& view() { return views.main(); }
    ProgressView& progress() { return views.progress(); }
};

} // namespace vantor
