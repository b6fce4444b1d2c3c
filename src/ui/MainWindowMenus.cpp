// The main window's menus, their Alt keys and the keyboard shortcuts, and the commands
// they run.

#include "ui/MainWindow.h"

#include "app/DisplayRules.h"
#include "app/Session.h"
#include "config/ConfigFileCommands.h"
#include "config/ConfigTransfer.h"
#include "ui/MenuNames.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

namespace vantor {

void MainWindow::buildMenus() {
    struct Item {
        CommandId id;
        const char* text; // nullptr: a separator
        const char* name;
    };
    constexpr Item kSeparator{CommandId::Exit, nullptr, nullptr};
    const bool firmwareItem =
        ctx_.settings.get().likefwupd == 1 || ctx_.state.serviceLevel.load() == ServiceLevel::Full;
    const auto addItems = [this](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& item : items) {
            if (!item.text) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromLatin1(item.text));
            action->setObjectName(QString::fromLatin1(item.name));
            action->setData(static_cast<int>(item.id));
            const CommandId id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        }
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("Datei"));
    file->setObjectName(QStringLiteral("menuDatei"));
    addItems(file, {{CommandId::SaveConfig, "Save current configuration", "actionSaveConfiguration"},
                    {CommandId::LoadConfig, "Load other configuration", "actionLoadConfiguration"},
                    kSeparator,
                    {CommandId::Settings, "Settings (F8)", "actionSettings"},
                    {CommandId::Exit, "Exit (Alt + F4)", "actionExit"}});

    QMenu* device = menuBar()->addMenu(QStringLiteral("Device"));
    device->setObjectName(QStringLiteral("menuDevice"));
    addItems(device, {{CommandId::Refresh, "Refresh data (F5)", "actionRefresh"},
                      {CommandId::DeviceHistory, "Device history (F6)", "actionDeviceHistory"},
                      {CommandId::Devices, "Devices...", "actionDevices"},
                      kSeparator,
                      {CommandId::Restart, "Device restart", "actionRestart"}});
    // Decided once, when the window is built.
    if (firmwareItem)
        addItems(device, {{CommandId::FirmwareUpdate, "Device Firmware Update", "actionFirmwareUpdate"}});

    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("menuHelp"));
    addItems(help, {{CommandId::About, "About", "actionAbout"}});

    // Alt and a letter open a menu with its first item chosen. The letters are keys of
    // the window rather than "&" marks in the titles: a mark would underline a letter
    // of "Datei" and "Device" and make both titles other strings than the ones shown
    // and looked up everywhere else. "Device" takes its second letter, as "Datei" has
    // the first. The key is the shortcut of the title's own action, so that a screen
    // reader tells it with the title (the menu bar does not show it).
    const std::pair<QMenu*, QKeySequence> openKeys[] = {
        {file, QKeySequence(Qt::ALT | Qt::Key_D)},
        {device, QKeySequence(Qt::ALT | Qt::Key_E)},
        {help, QKeySequence(Qt::ALT | Qt::Key_Question)},
    };
    // The keys open the menu in their turn among the other keys, not as a shortcut: a
    // shortcut acts the moment its key goes down, while a screen reader holds the keys
    // typed just before it (Alt itself among them) and hands them on late; the late Alt
    // would close the menu just opened, and the Enter meant for its item would press
    // the focused button. The shortcut stays on the title only for assistive tools to
    // tell, bound to the menu bar's own focus.
    for (const auto& [menu, keys] : openKeys) {
        // The open menu is named by its title for assistive tools, and told as it opens.
        NameMenu(*menu, menu->title());
        QAction* title = menu->menuAction();
        title->setShortcut(keys);
        title->setShortcutContext(Qt::WidgetShortcut);
        menuKeys_.emplace_back(keys[0], title);
        connect(title, &QAction::triggered, this, [this, menu = menu] {
            menuBar()->setActiveAction(menu->menuAction());
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
                    menu->setActiveAction(action);
                    break;
                }
            }
        });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    // A key for this window: to one of its gadgets, or to one of its open menus.
    const auto* widget = static_cast<QWidget*>(watched);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (widget->window() != this && !(menu && menuBar()->actions().contains(menu->menuAction())))
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Tab and Ctrl+Shift+Tab change the tab from any gadget of the window: a list
    // box would take them as letters to search its entries by, and keep them.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    if (!menu && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (held == Qt::ControlModifier || held == (Qt::ControlModifier | Qt::ShiftModifier))) {
        const bool back = key->key() == Qt::Key_Backtab || (held & Qt::ShiftModifier);
        const int count = tabs_->count();
        QTabBar* bar = tabs_->tabBar();
        for (int step = 1, page = tabs_->currentIndex(); step < count; ++step) {
            page = (page + (back ? count - 1 : 1)) % count;
            if (bar->isTabEnabled(page) && bar->isTabVisible(page)) {
                tabs_->setCurrentIndex(page);
                break;
            }
        }
        return true;
    }
    // Shift is part of "?" on most layouts.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::AltModifier || key->isAutoRepeat())
        return QMainWindow::eventFilter(watched, event);
    for (const auto& [keys, title] : menuKeys_) {
        if (keys.key() == key->key()) {
            title->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::bindShortcuts() {
    if (!shortcuts_.empty())
        return;
    struct Binding {
        QKeySequence keys;
        CommandId id;
        const char* name;
    };
    const Binding bindings[] = {
        {QKeySequence(Qt::Key_F5), CommandId::Refresh, "shortcutRefresh"},
        {QKeySequence(Qt::CTRL | Qt::Key_F9), CommandId::ArmServiceKeys, "shortcutArmService"},
        {QKeySequence(Qt::Key_F11), CommandId::ExtendedView, "shortcutExtendedView"},
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), CommandId::FullServiceView, "shortcutFullServiceView"},
        {QKeySequence(Qt::Key_F8), CommandId::Settings, "shortcutSettings"},
        {QKeySequence(Qt::Key_F6), CommandId::DeviceHistory, "shortcutDeviceHistory"},
        {QKeySequence(Qt::Key_F7), CommandId::Devices, "shortcutDevices"},
    };
    for (const Binding& binding : bindings) {
        auto* shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setObjectName(QString::fromLatin1(binding.name));
        const CommandId id = binding.id;
        connect(shortcut, &QShortcut::activated, this, [this, id] { runCommand(id); });
        shortcuts_.push_back(shortcut);
    }
}

void MainWindow::runCommand(CommandId id) {
    switch (id) {
    case CommandId::SaveConfig:
        SaveConfiguration(ctx_, *this);
        break;
    case CommandId::LoadConfig:
        LoadConfiguration(ctx_, *this);
        break;
    case CommandId::Refresh:
        ReadConfigFromDevice(ctx_, *this, false);
        break;
    case CommandId::Settings:
        openSettings();
        break;
    case CommandId::Exit:
        close();
        break;
    case CommandId::Restart:
        RequestDeviceRestart(ctx_);
        break;
    case CommandId::FirmwareUpdate:
        RequestFirmwareUpdate(ctx_);
        break;
    case CommandId::About:
        openAbout();
        break;
    case CommandId::DeviceHistory:
        openHistory();
        break;
    case CommandId::Devices:
        openDevices();
        break;
    case CommandId::ArmServiceKeys:
    case CommandId::ExtendedView:
    case CommandId::FullServiceView:
        HandleServiceShortcut(ctx_, id);
        break;
    }
}

} // namespace vantor
