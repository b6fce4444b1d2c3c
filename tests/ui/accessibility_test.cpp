// Every window as a screen reader and a reader of the screen meet it: each input named
// by its label, and no text cut or covered, at every service level and at 1x and 2x.

#include "UiTest.h"

#include "Process.h"
#include "app/DeviceHistory.h"
#include "script/StepRules.h"
#include "ui/AboutWindow.h"
#include "ui/FirstStartWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/QtDialogs.h"
#include "ui/SettingsWindow.h"
#include "ui/StepEditorWindow.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace vantor;
using namespace vantor::test;

namespace {

QString Path(const QWidget& w) {
    QStringList names;
    for (const QWidget* at = &w; at; at = at->parentWidget())
        names.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                 : at->objectName());
    return names.join(QLatin1Char('/'));
}

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// How much wider a gadget's text is than the room its style gives it, measured the way
// the style draws it; 0 when it fits.
int Overflow(const QWidget& w) {
    const QFontMetrics metrics = w.fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->wordWrap() || label->text().isEmpty())
            return 0;
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        return metrics.horizontalAdvance(label->text()) - room;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        if (button->text().isEmpty())
            return 0;
        QStyleOptionButton option;
        option.initFrom(button);
        const auto* push = qobject_cast<const QPushButton*>(button);
        if (push && (push->autoDefault() || push->isDefault()))
            option.features |= QStyleOptionButton::AutoDefaultButton;
        const QStyle::SubElement contents =
            push ? QStyle::SE_PushButtonContents
                 : (qobject_cast<const QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                           : QStyle::SE_RadioButtonContents);
        const int room = button->style()->subElementRect(contents, &option, button).width();
        return metrics.horizontalAdvance(button->text()) - room;
    }
    if (const auto* list = qobject_cast<const QComboBox*>(&w)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = list->isEditable();
        option.frame = list->hasFrame();
        option.subControls = QStyle::SC_All;
        // A list one types into shows its text in a line edit, two pixels in from either side.
        const int room =
            list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width() -
            (list->isEditable() ? 4 : 2);
        int widest = 0;
        for (int i = 0; i < list->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
        // Closed, the list shows any entry; open, its popup is as wide as the list or wider.
        const QAbstractItemView& view = *list->view();
        const int popup = std::max(list->width(), view.minimumWidth());
        const int scroll =
            list->count() > list->maxVisibleItems() ? view.style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        return std::max(widest - room, widest + 2 * list->view()->frameWidth() + scroll - popup);
    }
    return 0;
}

// Where a gadget shows something: a one-line label only where its text is.
QRect Inked(const QWidget& w) {
    const auto* label = qobject_cast<const QLabel*>(&w);
    if (!label || label->wordWrap() || label->text().isEmpty())
        return w.geometry();
    const int width = std::min(w.width(), label->fontMetrics().horizontalAdvance(label->text()));
    QRect text(w.x(), w.y(), width, w.height());
    if (label->alignment() & Qt::AlignRight)
        text.moveRight(w.geometry().right());
    else if (label->alignment() & Qt::AlignHCenter)
        text.moveLeft(w.x() + (w.width() - width) / 2);
    return text;
}

bool Checked(const QWidget& w) {
    return qobject_cast<const QLabel*>(&w) || qobject_cast<const QAbstractButton*>(&w) ||
           qobject_cast<const QComboBox*>(&w);
}

// Every text in `top` as shown now: none cut, none reaching out of its window, none
// covering another gadget of its panel.
QStringList CutTexts(QWidget& top) {
    QStringList faults;
    for (QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisible() || !Checked(*w) || qobject_cast<QTabBar*>(w->parentWidget()))
            continue;
        if (const int over = Overflow(*w); over > 0)
            faults << QStringLiteral("%1 is %2 px short").arg(Path(*w)).arg(over);
        const QRect inTop(w->mapTo(&top, QPoint(0, 0)), w->size());
        if (!top.rect().contains(inTop))
            faults << QStringLiteral("%1 reaches out of its window").arg(Path(*w));
        for (QWidget* other : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == w || !other->isVisible() || other->isWindow() || qobject_cast<QGroupBox*>(other) ||
                qobject_cast<QGroupBox*>(w))
                continue;
            if (Inked(*w).intersects(Inked(*other)))
                faults << QStringLiteral("%1 covers %2").arg(Path(*w), Path(*other));
        }
    }
    return faults;
}

struct A11yTest : MainWindowFixture {
    // Every gadget of the main window there, as far as the level shows them.
    void buildAll(int level) {
        build(level);
        core->settings.detectedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0"};
        core->settings.currentPort = "/dev/ttyACM0";
        window->showConnectionControls(core->settings.detectedPorts, 0, false);
        window->operatingPage().setScriptControlsActive(true);
        child<QCheckBox>("defaultPortBox")->setChecked(false);
        window->operatingPage().selectLoadingPosition(3); // the longest entry
        Settle();
    }
    // Calls `check` for each page of the main window and each other window there is,
    // each shown the way the user meets it.
    void eachWindow(int level, const std::function<void(QWidget&, const QString&)>& check) {
        buildAll(level);
        auto* tabs = child<QTabWidget>("tabs");
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            Settle();
            check(*window, QStringLiteral("main window, tab ") + tabs->tabText(page));
        }
        window->runCommand(CommandId::Settings);
        Settle();
        check(*window->settingsWindow(), QStringLiteral("settings"));
        window->settingsWindow()->hide();

        QTest::mouseClick(child("addStepButton"), Qt::LeftButton);
        StepEditorWindow* editor = window->stepEditor();
        for (int action : {-1, 0, 2, 5}) {
            editor->actionList()->setCurrentIndex(action);
            Settle();
            check(*editor, QStringLiteral("step editor, action %1").arg(action));
        }
        editor->hide();

        for (const char* message : {"Read from device...", "Save to device...", "Read Script from the device...",
                                    "Write Script to device..."}) {
            window->progressWindow().openWith(QString::fromLatin1(message), false, QStringLiteral("Abort"));
            Settle();
            check(window->progressWindow(), QString::fromLatin1(message));
        }
        window->progressWindow().closeWindow();

        window->runCommand(CommandId::About);
        Settle();
        check(*window->aboutWindow(), QStringLiteral("About"));
        window->aboutWindow()->hide();

        // With a write recorded, so that the list and the text show something.
        core->settings.devicesRoot = dir / "data/devices";
        HistoryEntry entry{.time = "2026-12-13T15:28:01.123+0100",
                           .serial = "00012345",
                           .program = std::string(kProgramWindow),
                           .command = "",
                           .port = "/dev/ttyACM0",
                           .user = "tech",
                           .what = "configuration",
                           .fields = {{"AMPPORT", "1234", "5020"}},
                           .scriptSlots = {},
                           .stepsBefore = std::nullopt,
                           .stepsAfter = std::nullopt,
                           .result = "verified",
                           .backup = "",
                           .message = "written and read back"};
        ASSERT_EQ(AppendHistory(core->settings.devicesRoot, entry), "");
        window->runCommand(CommandId::DeviceHistory);
        Settle();
        check(*window->historyWindow(), QStringLiteral("device history"));
        window->historyWindow()->hide();
    }
};

using TextFitTest = A11yTest;

// Contrast of two colours as readability is measured (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour behind a widget's text: its own where it fills its background (a button,
// an entry and a list box draw their own), else that of the nearest parent that does.
QColor Behind(const QWidget& w) {
    if (qobject_cast<const QAbstractButton*>(&w) && !qobject_cast<const QCheckBox*>(&w))
        return w.palette().color(QPalette::Button);
    if (qobject_cast<const QComboBox*>(&w))
        return w.palette().color(QPalette::Button);
    if (qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractItemView*>(&w))
        return w.palette().color(QPalette::Base);
    for (const QWidget* at = &w; at; at = at->parentWidget())
        if (at->autoFillBackground() || at->isWindow())
            return at->palette().color(at->backgroundRole());
    return w.palette().color(QPalette::Window);
}

QColor TextColour(const QWidget& w) {
    if (qobject_cast<const QAbstractButton*>(&w) && !qobject_cast<const QCheckBox*>(&w))
        return w.palette().color(QPalette::ButtonText);
    if (qobject_cast<const QComboBox*>(&w))
        return w.palette().color(QPalette::ButtonText);
    if (qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractItemView*>(&w))
        return w.palette().color(QPalette::Text);
    return w.palette().color(w.foregroundRole());
}

// Every enabled text in `top` below 4.5:1 against what is behind it; a list's rows
// with colours of their own are checked with those.
QStringList Unreadable(QWidget& top) {
    QStringList faults;
    const auto check = [&faults](const QString& where, const QColor& text, const QColor& behind) {
        const double contrast = Contrast(text, behind);
        if (contrast < 4.5)
            faults << QStringLiteral("%1: %2 on %3 is %4:1")
                          .arg(where, text.name(), behind.name())
                          .arg(contrast, 0, 'f', 1);
    };
    for (QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || w->isWindow())
            continue;
        const bool text = Checked(*w) || qobject_cast<QLineEdit*>(w);
        if (text && !(qobject_cast<QLabel*>(w) && qobject_cast<QLabel*>(w)->text().isEmpty()))
            check(Path(*w), TextColour(*w), Behind(*w));
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int row = 0; row < list->count(); ++row) {
                const QListWidgetItem* item = list->item(row);
                const QVariant fore = item->data(Qt::ForegroundRole);
                const QVariant back = item->data(Qt::BackgroundRole);
                check(Path(*w) + QStringLiteral(" row %1").arg(row),
                      fore.isValid() ? fore.value<QBrush>().color() : TextColour(*w),
                      back.isValid() ? back.value<QBrush>().color() : Behind(*w));
            }
    }
    return faults;
}

// A desktop's dark colour scheme for the Fusion style, as desktops set it.
QPalette DarkPalette() {
    QPalette dark;
    const QColor window(45, 45, 48), base(30, 30, 32), text(236, 236, 236), disabled(128, 128, 128);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, disabled);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, disabled);
    return dark;
}

} // namespace

TEST_F(A11yTest, EveryInputIsNamedByItsLabelOrItsOwnName) {
    QStringList unnamed;
    const auto walk = [&unnamed](QWidget& top, const QString& where) {
        for (QWidget* w : top.findChildren<QWidget*>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || qobject_cast<QTabBar*>(w) ||
                qobject_cast<QTabWidget*>(w))
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            const bool labelled = !iface->relations(QAccessible::Label).isEmpty();
            // On Linux a list is read by its current entry, whatever its name: without a
            // label beside it, its description has to say what it is.
            const bool named = qobject_cast<QComboBox*>(w) ? !w->accessibleDescription().isEmpty()
                                                           : !iface->text(QAccessible::Name).isEmpty();
            if (!labelled && !named)
                unnamed << where + QStringLiteral(": ") + Path(*w);
        }
        for (QLabel* label : top.findChildren<QLabel*>()) {
            QWidget* gadget = label->buddy();
            if (!gadget)
                continue;
            SCOPED_TRACE(Path(*label).toStdString());
            EXPECT_EQ(gadget->accessibleName().trimmed(), label->text().trimmed());
            const auto targets = [](QWidget* from, QAccessible::Relation relation) {
                QList<QObject*> objects;
                for (const auto& [iface, kind] : QAccessible::queryAccessibleInterface(from)->relations(relation))
                    objects << iface->object();
                return objects;
            };
            EXPECT_TRUE(targets(gadget, QAccessible::Label).contains(label));
            EXPECT_TRUE(targets(label, QAccessible::Labelled).contains(gadget));
        }
    };
    eachWindow(2, walk);
    walk(*window, QStringLiteral("main window"));
    FirstStartWindow first{QString()};
    first.show();
    walk(first, QStringLiteral("first start"));
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();

    // The case that was heard as "(0x0F) - Mute_All_Channels -> ..., combo box" only.
    auto* list = child<QComboBox>("loadingModeList");
    list->setCurrentIndex(1);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Loading Handling");
}

TEST_F(TextFitTest, NoTextIsCutOrCoveredInAnyWindowAtAnyServiceLevel) {
    for (int level : {0, 1, 2}) {
        QStringList faults;
        eachWindow(level, [&faults](QWidget& top, const QString& where) {
            for (const QString& fault : CutTexts(top))
                faults << where + QStringLiteral(": ") + fault;
        });
        EXPECT_TRUE(faults.isEmpty()) << "service level " << level << " at scale "
                                      << qgetenv("QT_SCALE_FACTOR").toStdString() << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
    }
    FirstStartWindow first{QString()};
    first.show();
    Settle();
    EXPECT_TRUE(CutTexts(first).isEmpty()) << CutTexts(first).join(QLatin1Char('\n')).toStdString();
}

// A screen reader names a window by its accessible name, else its caption. The
// windows documented without a caption keep it empty and are named all the same.
TEST_F(A11yTest, EveryWindowIsNamedThoseWithoutACaptionToo) {
    QStringList names;
    eachWindow(2, [&names](QWidget& top, const QString& where) {
        const QString name = QAccessible::queryAccessibleInterface(&top)->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << where.toStdString();
        if (top.windowTitle().isEmpty() && !names.contains(name))
            names << name;
    });
    EXPECT_EQ(names, (QStringList{"Settings", "Add a new Step to Script", "About"}));
    EXPECT_TRUE(window->settingsWindow()->windowTitle().isEmpty());
}

// "Direct editing" opens a text prompt without a label: its field is named after the
// prompt and tells, to a screen reader and as a tooltip, what a step looks like.
TEST(DirectEditingPromptTest, TheFieldIsNamedAndTellsTheStepFormat) {
    TempDir dir;
    QtDialogs dialogs;
    {
        TestApp core(dialogs, dir.path());
        MainWindow window(core.ctx);
        core.views.setMain(&window);
        dialogs.setParentWindow(&window);
        window.show();
        OperatingPage& page = window.operatingPage();
        window.findChild<QTabWidget*>("tabs")->setCurrentWidget(&page);
        page.setScriptControlsActive(true);
        page.steps()->clear();
        page.steps()->addItem(QStringLiteral("192.168.1.20#mute#all"));
        window.findChild<QPushButton*>("directEditingButton")->click();

        QString name, description, tip, text;
        auto* timer = new QTimer(&window);
        QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
            auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!prompt)
                return;
            timer->stop();
            if (auto* field = prompt->findChild<QLineEdit*>("promptField")) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
                name = iface->text(QAccessible::Name);
                description = iface->text(QAccessible::Description);
                tip = field->toolTip();
                text = field->text();
            }
            prompt->reject();
        });
        timer->start(10);
        QListWidget* steps = page.steps();
        const QRect row = steps->visualItemRect(steps->item(0));
        QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(steps->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(text, "192.168.1.20#mute#all");
        EXPECT_EQ(name, "Direct editing");
        EXPECT_EQ(description.toStdString(), kStepTextHint);
        EXPECT_EQ(tip, description);
        EXPECT_TRUE(description.contains(QStringLiteral("#presetload#"))) << description.toStdString();
        core.views.setMain(nullptr);
    }
    dialogs.shutdown();
}

TEST_F(TextFitTest, NoTextIsCutWithTheLargerFontsADesktopGives) {
    // A desktop's own font is often 10 or 11 point, not 9: the gadgets that take the
    // desktop's font (the buttons beside the steps list) must hold it too.
    const QFont before = QApplication::font();
    for (int points : {10, 11, 12}) {
        QFont desktop = before;
        desktop.setPointSize(points);
        QApplication::setFont(desktop);
        QStringList faults;
        eachWindow(2, [&faults](QWidget& top, const QString& where) {
            for (const QString& fault : CutTexts(top))
                faults << where + QStringLiteral(": ") + fault;
        });
        EXPECT_TRUE(faults.isEmpty()) << points << " point:\n" << faults.join(QLatin1Char('\n')).toStdString();
    }
    window.reset();
    QApplication::setFont(before);
}

TEST_F(A11yTest, EveryTextIsReadableInADarkAndALightPalette) {
    QStyle* const style = QApplication::style();
    const QString styleName = style->name();
    const QPalette before = QApplication::palette();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const std::pair<const char*, QPalette> palettes[] = {{"dark", DarkPalette()},
                                                         {"light", QApplication::style()->standardPalette()}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        QStringList faults;
        for (int level : {0, 2})
            eachWindow(level, [&faults](QWidget& top, const QString& where) {
                for (const QString& fault : Unreadable(top))
                    faults << where + QStringLiteral(": ") + fault;
            });
        // The steps list with a step the device would refuse, marked in its own colours.
        window->operatingPage().setScriptControlsActive(true);
        window->operatingPage().steps()->addItem(QStringLiteral("not a step"));
        for (const QString& fault : Unreadable(window->operatingPage()))
            faults << QStringLiteral("steps: ") + fault;
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
    window.reset();
    QApplication::setPalette(before);
    QApplication::setStyle(styleName);
}

TEST(TextFitScaleTest, NoTextIsCutAt150And200Percent) {
    // The scale is fixed when the application starts: the walk runs again in a child.
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this run already is the scaled one";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* scale : {"1.5", "2"}) {
        SCOPED_TRACE(scale);
        Process child({self, "--gtest_filter=TextFitTest.*"}, "/",
                      {std::string("QT_SCALE_FACTOR=") + scale, "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
        EXPECT_EQ(child.exitCode(), 0) << "run it with QT_SCALE_FACTOR=" << scale
                                       << " --gtest_filter=TextFitTest.* to see what is cut";
    }
}
