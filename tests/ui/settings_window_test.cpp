// The serial settings window.

#include "FakeViews.h"
#include "TempDir.h"
#include "UiTest.h"

#include "ui/Fonts.h"
#include "ui/QtDialogs.h"
#include "ui/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace vantor;
using namespace vantor::test;

namespace {

// Every expected settings file begins with these bytes; Lines puts them in front of its lines.
const std::string kHead = "\xEF\xBB\xBF\r\n";

// Records whether the question offered Cancel as well.
class AskingDialogs : public RecordingDialogs {
public:
    // Notes that Cancel was not offered, then leaves the answer to the base class's asked.
    Answer askYesNo(const std::string& text, Icon icon) override {
        offeredCancel.push_back(false);
        return asked(text, icon);
    }
    Answer askYesNoCancel(const std::string& text, Icon icon) override {
        offeredCancel.push_back(true);
        return asked(text, icon);
    }
    // One entry per question, in the order asked, true where Cancel was on offer.
    std::vector<bool> offeredCancel;
};

// Each test edits settings and detected first; open() then copies them into the window's setup, so
// changes made after open have no effect on that window.
struct SettingsWindowTest : ::testing::Test {
    TempDir dir;
    AskingDialogs dialogs;
    QWidget mainWindow;
    std::vector<std::string> errors;
    std::vector<ProgramSettings> saved;
    ProgramSettings settings;
    std::vector<std::string> detected;
    std::unique_ptr<SettingsWindow> window;
    // Declared after dir so the folder exists when this is built; a test may point it elsewhere
    // before open, as the save-refusal cases do.
    std::string path = dir / "brk-cfgvnt.cnf";

    void SetUp() override {
        // A fixed, shown main window gives the centring check a known rectangle to compare with.
        mainWindow.setGeometry(100, 50, 910, 570);
        mainWindow.show();
        // The baseline every test shares: a port of /dev/ttyACM0, which is also what a save writes
        // when the port list is left alone.
        settings.firststart = 0;
        settings.serial.port = "/dev/ttyACM0";
    }

    const std::string& settingsPath() const { return path; }

    // Opened as the main window opens it: built, filled, matched, shown.
    SettingsWindow& open(int serviceLevel = 2) {
        SettingsWindowSetup setup;
        setup.settings = settings;
        // The int is cast straight to ServiceLevel; the tests use 0, 1 and 2.
        setup.serviceLevel = static_cast<ServiceLevel>(serviceLevel);
        setup.detectedPorts = detected;
        setup.settingsPath = settingsPath();
        // Folders of our own, so the machine's ports never show.
        setup.portFolders = PortFolders{dir / "by-id", dir / "dev", std::nullopt};
        // Each reported error and each saved settings value is kept, so tests can count and
        // inspect them.
        setup.reportError = [this](const std::string& text) { errors.push_back(text); };
        setup.onSaved = [this](const ProgramSettings& s) { saved.push_back(s); };
        // Calling open again builds a new window and destroys the one before it when the pointer
        // is reassigned, so every loop round gets a fresh window.
        window = std::make_unique<SettingsWindow>(dialogs, std::move(setup), &mainWindow);
        // The lists are filled before matching, so MatchSettings has entries to select.
        window->SerialPortSettings();
        window->MatchSettings();
        window->show();
        return *window;
    }

    // Finds a child by object name; the miss is reported with EXPECT and null is returned, so the
    // caller decides whether to go on.
    template <class W = QWidget> W* gadget(const char* name) {
        W* widget = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
    QComboBox* list(const char* name) { return gadget<QComboBox>(name); }
    // The ASSERT inside this void helper only leaves the helper; the test carries on without that
    // choice made.
    void choose(const char* name, const QString& text) {
        QComboBox* box = list(name);
        const int index = box->findText(text, Qt::MatchExactly);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }
    std::string file() const { return ReadFile(settingsPath()); }
};

// Builds a whole expected file from kHead plus each line ending in CRLF, e.g. Lines({"a = 1"}) is
// kHead followed by "a = 1\r\n".
std::string Lines(std::initializer_list<const char*> lines) {
    std::string out = kHead;
    for (const char* line : lines)
        (out += line) += "\r\n";
    return out;
}

} // namespace

TEST_F(SettingsWindowTest, IsACaptionedChildCentredOverTheMainWindowWithItsGadgets) {
    SettingsWindow& w = open();
    EXPECT_EQ(w.objectName(), "Window_Settings");
    EXPECT_EQ(w.windowTitle(), "");
    EXPECT_GE(w.width(), 600) << "grows where its lists need it";
    EXPECT_EQ(w.height(), 400);
    EXPECT_EQ(w.parentWidget(), &mainWindow);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowTitleHint);
    // Centred means the window's centre equals the main window's centre exactly.
    EXPECT_EQ(w.geometry().center(), mainWindow.geometry().center());

    const struct {
        const char* name;
        const char* text; // "" for a list
        QRect geometry;
    } gadgets[] = {
        {"portLabel", "USB Connection Port", {10, 10, 150, 25}},
        {"portList", "", {170, 10, 100, 25}},
        {"directConnectBox", "Direct connect after start", {10, 50, 260, 25}},
        {"directRefreshBox", "Direct load from device", {10, 80, 260, 25}},
        {"baudLabel", "Serial Baud", {280, 10, 150, 25}},
        {"baudList", "", {440, 10, 100, 25}},
        {"dataBitsLabel", "Databits", {280, 40, 150, 25}},
        {"dataBitsList", "", {440, 40, 100, 25}},
        {"stopBitsLabel", "Stopbits", {280, 70, 150, 25}},
        {"stopBitsList", "", {440, 70, 100, 25}},
        {"parityLabel", "Parity", {280, 100, 150, 25}},
        {"parityList", "", {440, 100, 100, 25}},
        {"handshakeLabel", "Handshake", {280, 130, 150, 25}},
        {"handshakeList", "", {440, 130, 150, 25}},
    };
    const QFont gadgetFont = ProgramFont(FontRole::Gadget);
    for (const auto& g : gadgets) {
        SCOPED_TRACE(g.name);
        QWidget* widget = gadget(g.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(HoldsPlace(widget->geometry(), g.geometry));
        EXPECT_EQ(widget->font().family(), gadgetFont.family());
        EXPECT_EQ(widget->font().pointSize(), gadgetFont.pointSize());
        // Labels and check boxes also have their text, accessible name and (for labels) right
        // alignment checked; lists get only the geometry and font checks here.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), g.text);
            EXPECT_EQ(label->accessibleName(), g.text);
            EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_EQ(box->text(), g.text);
            EXPECT_EQ(box->accessibleName(), g.text);
        }
    }
    // A list is named after the label in front of it.
    EXPECT_EQ(list("portList")->accessibleName(), "USB Connection Port");
    EXPECT_EQ(list("parityList")->accessibleName(), "Parity");
}

TEST_F(SettingsWindowTest, ServiceLevelDecidesWhichRowsShow) {
    const char* lineRows[] = {"baudLabel",     "baudList",     "dataBitsLabel", "dataBitsList",
                              "stopBitsLabel", "stopBitsList", "parityLabel",   "parityList"};
    // Level 0 shows the port rows, level 1 adds the line parameters, and level 2 adds the
    // handshake rows too.
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        open(level);
        for (const char* name : {"portLabel", "portList", "directConnectBox", "directRefreshBox"})
            EXPECT_TRUE(gadget(name)->isVisible()) << name;
        for (const char* name : lineRows)
            EXPECT_EQ(gadget(name)->isVisible(), level >= 1) << name;
        for (const char* name : {"handshakeLabel", "handshakeList"})
            EXPECT_EQ(gadget(name)->isVisible(), level == 2) << name;
        // Hidden or not, the lists are filled and matched.
        EXPECT_EQ(list("handshakeList")->count(), 4);
        // The baud is left at the default ProgramSettings value, which must select 9600 even when
        // the list is hidden.
        EXPECT_EQ(list("baudList")->currentText(), "9600");
    }
}

TEST_F(SettingsWindowTest, ListsShowTheEntriesAndTheCurrentSettingsAreSelected) {
    settings.serial.baud = 57600;
    settings.serial.parity = 1;
    settings.serial.dataBits = 7;
    settings.serial.stopBits = 1.5f;
    settings.serial.handshake = 3;
    settings.directconnect = 0;
    settings.directrefresh = 1;
    // A port detected twice is listed once, at its first place; the configured /dev/ttyACM0 is the
    // one selected.
    detected = {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB0"};
    open();

    const auto texts = [&](const char* name) {
        QStringList items;
        for (int i = 0; i < list(name)->count(); ++i)
            items << list(name)->itemText(i);
        return items;
    };
    EXPECT_EQ(texts("portList"), (QStringList{"/dev/ttyUSB0", "/dev/ttyACM0"}));
    EXPECT_EQ(texts("baudList"), (QStringList{"1200", "2400", "9600", "38400", "57600", "115200"}));
    // Stored parity values are not list positions: parity 1 selects "Odd", the fourth entry, and 0
    // selects "Keine".
    EXPECT_EQ(texts("parityList"), (QStringList{"Keine", "Gerade (Even)", "Mark", "Odd", "Space"}));
    EXPECT_EQ(texts("dataBitsList"), (QStringList{"7 Bits", "8 Bits"}));
    EXPECT_EQ(texts("stopBitsList"), (QStringList{"1 Bits", "1,5 Bits", "2 Bits"}));
    EXPECT_EQ(texts("handshakeList"),
              (QStringList{"Kein handshaking", "Kein handshaking, RTS ON", "RTS/CTS", "Xon/Xoff"}));

    EXPECT_EQ(list("portList")->currentText(), "/dev/ttyACM0");
    EXPECT_EQ(list("baudList")->currentText(), "57600");
    EXPECT_EQ(list("parityList")->currentText(), "Odd");
    EXPECT_EQ(list("dataBitsList")->currentText(), "7 Bits");
    EXPECT_EQ(list("stopBitsList")->currentText(), "1,5 Bits");
    EXPECT_EQ(list("handshakeList")->currentText(), "Xon/Xoff");
    EXPECT_FALSE(gadget<QCheckBox>("directConnectBox")->isChecked());
    EXPECT_TRUE(gadget<QCheckBox>("directRefreshBox")->isChecked());
}

TEST_F(SettingsWindowTest, ValuesNoEntryCarriesLeaveTheirListsUnselected) {
    // 14400 baud and 1.25 stop bits have no entry and an empty port matches none, so those lists
    // stay at -1; parity keeps its default and selects "Keine".
    settings.serial.baud = 14400;
    settings.serial.stopBits = 1.25f;
    settings.serial.port = "";
    detected = {"/dev/ttyUSB0"};
    open();
    EXPECT_EQ(list("baudList")->currentIndex(), -1);
    EXPECT_EQ(list("stopBitsList")->currentIndex(), -1);
    EXPECT_EQ(list("portList")->currentIndex(), -1);
    EXPECT_EQ(list("parityList")->currentText(), "Keine");
}

TEST_F(SettingsWindowTest, CancelKeepsTheWindowOpenWithTheUsersChoicesNoClosesWithoutSaving) {
    open();
    choose("parityList", "Mark");
    dialogs.answer = Answer::Cancel;
    // With Cancel the close returns false, and the window stays shown with the user's choice still
    // in the list.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(list("parityList")->currentText(), "Mark");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Current Setting save?");
    EXPECT_EQ(dialogs.questions[0].icon, Icon::None);
    EXPECT_EQ(dialogs.offeredCancel, std::vector<bool>{true});

    // No closes the window, writes no file and calls neither onSaved nor reportError.
    dialogs.answer = Answer::No;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(errors.empty());
}

// The same through the real message box: "No" closes without saving, "Cancel" keeps
// the window.
TEST_F(SettingsWindowTest, RealQuestionBoxNoClosesWithoutSavingCancelKeepsTheWindow) {
    // The real box runs its own modal loop inside close(), so a 5 ms timer polls for the active
    // modal widget, records its text and clicks the wanted button.
    QtDialogs real;
    real.setParentWindow(&mainWindow);
    SettingsWindowSetup setup;
    setup.settings = settings;
    setup.settingsPath = settingsPath();
    setup.portFolders = PortFolders{dir / "by-id", dir / "dev", std::nullopt};
    setup.onSaved = [this](const ProgramSettings& s) { saved.push_back(s); };
    SettingsWindow w(real, std::move(setup), &mainWindow);
    w.SerialPortSettings();
    w.MatchSettings();
    w.show();
    w.findChild<QCheckBox*>(QStringLiteral("directConnectBox"))->setChecked(true);
    // Cancel comes first so the window is still open for the No round.
    for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No}) {
        QString asked;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                asked = box->text();
                box->button(button)->click();
            }
        });
        poll.start(5);
        // close() only returns once the polled box has been answered.
        const bool closed = w.close();
        EXPECT_EQ(asked, "Current Setting save?");
        EXPECT_EQ(closed, button == QMessageBox::No);
        EXPECT_EQ(w.isVisible(), button == QMessageBox::Cancel);
    }
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
    EXPECT_TRUE(saved.empty());
}

TEST_F(SettingsWindowTest, YesWritesTheEightKeysInOrderAfterLikefwupdIntoANewFile) {
    // likefwupd is not shown in the window, yet it is written first with the value it had.
    settings.likefwupd = 1;
    detected = {"/dev/ttyUSB0", "/dev/ttyACM0"};
    open();
    choose("portList", "/dev/ttyUSB0");
    choose("baudList", "115200");
    choose("parityList", "Odd");
    choose("dataBitsList", "7 Bits");
    choose("stopBitsList", "1,5 Bits");
    choose("handshakeList", "RTS/CTS");
    gadget<QCheckBox>("directConnectBox")->setChecked(false);
    gadget<QCheckBox>("directRefreshBox")->setChecked(true);
    EXPECT_TRUE(window->close());

    // The eight serial and connect keys follow likefwupd in a fixed order; "Odd" is saved as 1,
    // "RTS/CTS" as 2, and 1.5 stop bits with six decimals.
    EXPECT_EQ(file(), Lines({"likefwupd = 1", "serialport = /dev/ttyUSB0", "serialbaud = 115200", "serialparity = 1",
                             "serialdatabits = 7", "serialstopbits = 1.500000", "serialhandshake = 2",
                             "directconnect = 0", "directrefresh = 1"}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].serial.port, "/dev/ttyUSB0");
    EXPECT_EQ(saved[0].serial.parity, 1);
    EXPECT_EQ(saved[0].serial.stopBits, 1.5f);
    EXPECT_EQ(saved[0].directrefresh, 1);
    EXPECT_EQ(saved[0].likefwupd, 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsWindowTest, YesUpdatesAnExistingFileInPlaceAndKeepsKeysItDoesNotKnow) {
    // An existing file keeps its comment and unknown keys; SerialParity is rewritten in place
    // whatever its case, and the keys it lacks go after its last line in the fixed order.
    WriteFile(settingsPath(), Lines({"firststart = 0", "; a note", "SerialParity = 3", "colour = blue",
                                     "serialbaud = 9600", "likefwupd = 1"}));
    open();
    choose("parityList", "Gerade (Even)");
    EXPECT_TRUE(window->close());
    EXPECT_EQ(file(),
              Lines({"firststart = 0", "; a note", "SerialParity = 2", "colour = blue", "serialbaud = 9600",
                     "likefwupd = 1", "serialport = /dev/ttyACM0", "serialdatabits = 8", "serialstopbits = 1.000000",
                     "serialhandshake = 0", "directconnect = 1", "directrefresh = 0"}));
}

TEST_F(SettingsWindowTest, HiddenListsAndUnmatchedValuesAreSavedAsTheyWere) {
    settings.serial.baud = 14400; // no entry: the list stays unselected
    settings.serial.parity = 4;
    settings.serial.stopBits = 2.0f;
    settings.serial.handshake = 1;
    // At level 0 the line lists are hidden; the save writes 14400 baud, parity 4, 2 stop bits and
    // handshake 1 just as they were given.
    open(0);
    gadget<QCheckBox>("directRefreshBox")->setChecked(true);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(file(), Lines({"likefwupd = 0", "serialport = /dev/ttyACM0", "serialbaud = 14400", "serialparity = 4",
                             "serialdatabits = 8", "serialstopbits = 2.000000", "serialhandshake = 1",
                             "directconnect = 1", "directrefresh = 1"}));
}

TEST_F(SettingsWindowTest, AStableByIdPortIsOfferedSelectedAndKeptWhileUnplugged) {
    settings.serial.port = "/dev/serial/by-id/usb-Brekka_Vantor_0042-if00";
    detected = {"/dev/ttyUSB0"};
    open(0);
    // Two entries: the detected port plus the unplugged configured path, listed with its mark; the
    // save drops the mark.
    EXPECT_EQ(list("portList")->count(), 2);
    EXPECT_EQ(list("portList")->currentText(), QString::fromStdString(settings.serial.port + kNotPresentMark));
    EXPECT_TRUE(window->close());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].serial.port, settings.serial.port);
    EXPECT_NE(file().find("serialport = /dev/serial/by-id/usb-Brekka_Vantor_0042-if00\r\n"), std::string::npos);
}

// What sits at the settings file's name decides the save: a link is followed to its
// target, and what cannot be written whole (no folder, a folder, a file far too large
// to be ours, a read-only file) is refused with the reason and left as it was.
TEST_F(SettingsWindowTest, SaveFollowsALinkAndRefusesWhatItMayNotWriteWhole) {
    namespace fs = std::filesystem;
    // A header, one key and 2^20 semicolons, so the file is over 1 MiB.
    const std::string huge = std::string(kHead) + "serialbaud = 9600\r\n" + std::string(size_t{1} << 20, ';');
    struct Case {
        const char* name;
        std::function<std::string()> place; // puts what the case needs, gives the path to save to
        const char* reason;                 // nullptr: saved
    };
    const Case cases[] = {
        {"no folder", [&] { return dir / "missing/brk-cfgvnt.cnf"; }, "No such file or directory"},
        {"a folder",
         [&] {
             fs::create_directory(dir / "folder");
             return dir / "folder";
         },
         "Permission denied"},
        {"over 1 MiB",
         [&] {
             WriteFile(dir / "huge.cnf", huge);
             return dir / "huge.cnf";
         },
         "File too large"},
        {"read-only",
         [&] {
             WriteFile(dir / "ro.cnf", Lines({"serialbaud = 9600"}));
             // Owner and group may only read, so the save cannot open the file for writing.
             fs::permissions(dir / "ro.cnf", fs::perms::owner_read | fs::perms::group_read);
             return dir / "ro.cnf";
         },
         "Permission denied"},
        {"a link",
         [&] {
             WriteFile(dir / "target.cnf", Lines({"serialbaud = 9600"}));
             // The link's target is relative, so it resolves in the link's own folder to
             // target.cnf.
             fs::create_symlink("target.cnf", dir / "link.cnf");
             return dir / "link.cnf";
         },
         nullptr},
    };
    // The records are cleared and path set before open, so each case's window saves to that case's
    // place and reports only its own result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        saved.clear();
        path = c.place();
        // The file's contents before the save when it is a regular file, empty otherwise, to show
        // a refused save changed nothing.
        const std::string before = fs::is_regular_file(path) ? ReadFile(path) : "";
        open();
        choose("parityList", "Odd");
        // The window still closes when the save is refused; the refusal shows only in the error it
        // reports.
        EXPECT_TRUE(window->close());
        if (c.reason) {
            ASSERT_EQ(errors.size(), 1u);
            // The reason follows a fixed sentence, a newline, the path and a colon, e.g.
            // "...\n<dir>/ro.cnf: Permission denied".
            EXPECT_EQ(errors[0], "Can't create setting data on your system\n" + path + ": " + c.reason);
            EXPECT_TRUE(saved.empty());
            if (fs::is_regular_file(path)) {
                EXPECT_EQ(ReadFile(path), before);
            }
        } else {
            EXPECT_TRUE(errors.empty());
            // The link stays a link and the target gets the new parity, "Odd" being saved as 1.
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_NE(ReadFile(dir / "target.cnf").find("serialparity = 1\r\n"), std::string::npos);
        }
    }
    // The folder case left nothing inside the folder.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(SettingsWindowTest, APortTypedIntoTheListIsSavedAsTypedAtEveryServiceLevel) {
    detected = {"/dev/ttyUSB0"};
    struct Case {
        const char* typed;
        const char* savedPort;
    };
    // Typed text is saved trimmed of spaces; typing an entry's text picks that entry, and a typed
    // " (not present)" mark is dropped.
    const Case cases[] = {
        {"rfc2217://192.168.7.20:3001", "rfc2217://192.168.7.20:3001"},
        {"  tcp://bench-pi:2000 ", "tcp://bench-pi:2000"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},               // the text of an entry picks it
        {"/dev/ttyACM0 (not present)", "/dev/ttyACM0"}, // even one marked absent
    };
    for (int level = 0; level <= 2; ++level) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(level) + " " + c.typed);
            saved.clear();
            open(level);
            QComboBox* ports = list("portList");
            // The port list must be editable at every service level, hidden line rows or not.
            ASSERT_TRUE(ports->isEditable());
            ports->setFocus();
            // Ctrl+A selects the current edit text so the typed text replaces it instead of
            // joining it.
            QTest::keyClick(ports, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(ports, QString::fromLatin1(c.typed));
            // Two entries are the detected port and the marked, undetected /dev/ttyACM0; typing
            // must not add a third.
            EXPECT_EQ(ports->count(), 2) << "typing adds no entry";
            EXPECT_TRUE(window->close());
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].serial.port, c.savedPort);
            EXPECT_NE(file().find(std::string("serialport = ") + c.savedPort + "\r\n"), std::string::npos) << file();
        }
    }
}
