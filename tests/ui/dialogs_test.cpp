// Message boxes from the GUI thread and from workers, and the shutdown gate.

#include "script/ScriptFileRequests.h"
#include "ui/Links.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Null both when no modal widget is up and when the modal one is not a message box, such as the
// file dialog in the last test.
QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// A message box runs its own event loop; `act` runs inside it once the box is up.
// The watch ends with `scope` if no box ever comes.
void WhenBoxOpens(QObject& scope, std::function<void(QMessageBox&)> act) {
    // Parented to `scope`, so a timer whose box never comes is deleted along with `scope` and not
    // left polling.
    auto* poll = new QTimer(&scope);
    // Passing `poll` as the context object ends the connection once the timer is deleted; `act` is
    // moved into the lambda, which owns it from here on.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (QMessageBox* box = OpenBox()) {
            // Stopped before `act` runs, because `act` may block (one test waits up to 5 s in it),
            // and a still-running timer could fire again in a nested loop and run `act` twice.
            poll->stop();
            poll->deleteLater();
            // Runs inside the box's own modal event loop, so clicking a button here ends that loop
            // and lets the dialog call that opened the box return.
            act(*box);
        }
    });
    poll->start(5);
}

// A zero wait only polls, so `qWaitFor` can keep the GUI event loop turning while a worker thread
// runs.
template <class T> bool Ready(const std::future<T>& f) { return f.wait_for(0s) == std::future_status::ready; }

// Receives the addresses the dialogs hand to the desktop, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in arrival order; the link test reads entries 0, 1 and 2 by position.
    QList<QUrl> urls;
public slots:
    // Declared as a slot because `setUrlHandler` names it by the string "open" and it is called by
    // name.
    void open(const QUrl& url) { urls << url; }
};

} // namespace

TEST(QtDialogsTest, BoxesCarryTheTitleIconButtonsAndPlainText) {
    QtDialogs dialogs;
    QObject scope;
    struct Case {
        Icon icon;
        QMessageBox::Icon qtIcon;
        bool question;
        bool withCancel;
        QMessageBox::StandardButton click;
        Answer answer;
    };
    const Case cases[] = {
        {Icon::Warning, QMessageBox::Warning, true, false, QMessageBox::Yes, Answer::Yes},
        {Icon::Information, QMessageBox::Information, true, false, QMessageBox::No, Answer::No},
        {Icon::None, QMessageBox::NoIcon, true, true, QMessageBox::Cancel, Answer::Cancel},
        {Icon::Error, QMessageBox::Critical, false, false, QMessageBox::Ok, Answer::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat format = Qt::AutoText;
        // Registered before the call because each dialog call blocks in the box's loop until a
        // button ends it. The captures are by reference and are filled in there.
        WhenBoxOpens(scope, [&](QMessageBox& box) {
            title = box.windowTitle(), text = box.text(), icon = box.icon(), buttons = box.standardButtons();
            format = box.textFormat();
            // `button()` returns null for a button the box does not offer, so a wrong button set
            // would crash here rather than fail quietly.
            box.button(c.click)->click();
        });
        // `message` returns nothing, so that case is checked only through what the box showed.
        if (c.question)
            EXPECT_EQ((c.withCancel ? dialogs.askYesNoCancel("<b>Really?</b>", c.icon)
                                    : dialogs.askYesNo("<b>Really?</b>", c.icon)),
                      c.answer);
        else
            dialogs.message("<b>Really?</b>", c.icon);
        EXPECT_EQ(title, "Brekka Config Vantor");
        EXPECT_EQ(text, "<b>Really?</b>");
        // The markup goes in but must come out as plain text: "<b>Really?</b>" is shown as typed,
        // not in bold.
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(icon, c.qtIcon);
        // A message offers OK alone; a question adds Cancel only when asked with Cancel.
        QMessageBox::StandardButtons expected = QMessageBox::Ok;
        if (c.question)
            expected = c.withCancel ? (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                    : (QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(buttons, expected);
    }
}

// Every way out of every kind of box, on the real QMessageBox: a button, Escape and
// the close box. Leaving a box without a button means its mildest answer: Cancel where
// it is offered, otherwise No, and OK for a message.
TEST(QtDialogsTest, EveryButtonEscapeAndTheCloseBoxGiveTheirOwnAnswer) {
    QtDialogs dialogs;
    QObject scope;
    enum class Kind { Message, YesNo, YesNoCancel };
    enum class Way { Button, Escape, CloseBox };
    struct Case {
        Kind kind;
        Way way;
        QMessageBox::StandardButton button; // for Way::Button
        Answer answer;
    };
    const Case cases[] = {
        {Kind::Message, Way::Button, QMessageBox::Ok, Answer::Ok},
        {Kind::Message, Way::Escape, QMessageBox::NoButton, Answer::Ok},
        {Kind::Message, Way::CloseBox, QMessageBox::NoButton, Answer::Ok},
        {Kind::YesNo, Way::Button, QMessageBox::Yes, Answer::Yes},
        {Kind::YesNo, Way::Button, QMessageBox::No, Answer::No},
        {Kind::YesNo, Way::Escape, QMessageBox::NoButton, Answer::No},
        {Kind::YesNo, Way::CloseBox, QMessageBox::NoButton, Answer::No},
        {Kind::YesNoCancel, Way::Button, QMessageBox::Yes, Answer::Yes},
        {Kind::YesNoCancel, Way::Button, QMessageBox::No, Answer::No},
        {Kind::YesNoCancel, Way::Button, QMessageBox::Cancel, Answer::Cancel},
        {Kind::YesNoCancel, Way::Escape, QMessageBox::NoButton, Answer::Cancel},
        {Kind::YesNoCancel, Way::CloseBox, QMessageBox::NoButton, Answer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << ", way " << static_cast<int>(c.way)
                                        << ", button " << c.button);
        bool opened = false;
        WhenBoxOpens(scope, [&](QMessageBox& box) {
            opened = true;
            switch (c.way) {
            case Way::Button:
                box.button(c.button)->click();
                break;
            case Way::Escape:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case Way::CloseBox:
                box.close();
                break;
            }
        });
        // Starts at Ok so the Message case, which gives no answer, still compares with
        // `Answer::Ok`.
        Answer answer = Answer::Ok;
        switch (c.kind) {
        case Kind::Message:
            dialogs.message("Done.", Icon::None);
            break;
        case Kind::YesNo:
            answer = dialogs.askYesNo("Sure?", Icon::Warning);
            break;
        case Kind::YesNoCancel:
            answer = dialogs.askYesNoCancel("Current Setting save?", Icon::None);
            break;
        }
        EXPECT_TRUE(opened);
        EXPECT_EQ(answer, c.answer);
        // After the call returns, no message box may remain as the active modal widget.
        EXPECT_EQ(OpenBox(), nullptr) << "the box is still open";
    }
}

TEST(QtDialogsTest, AWorkerWaitsForTheAnswerFromTheGuiThread) {
    QtDialogs dialogs;
    QObject scope;
    QString text;
    bool waiting = false;
    WhenBoxOpens(scope, [&](QMessageBox& box) {
        text = box.text();
        waiting = true;
        box.button(QMessageBox::Yes)->click();
    });
    // `std::launch::async` forces a real second thread, so the box must be shown by the GUI
    // thread, which `qWaitFor` keeps running below.
    auto answer = std::async(std::launch::async, [&] { return dialogs.askYesNo("You are sure?", Icon::Warning); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(answer); }));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(text, "You are sure?");
    EXPECT_EQ(answer.get(), Answer::Yes);
}

TEST(QtDialogsTest, ShutdownReleasesAWaitingWorkerAndSilencesLaterCalls) {
    QtDialogs dialogs;
    QObject scope;
    std::future<Answer> answer;
    bool releasedWhileOpen = false;
    WhenBoxOpens(scope, [&](QMessageBox& box) {
        // The worker must be let go by `shutdown` itself: the click below comes only after the 5 s
        // wait.
        dialogs.shutdown(); // with the box still open
        // This blocks the GUI thread inside the box's loop, so only `shutdown` can make the future
        // ready in time.
        releasedWhileOpen = answer.wait_for(5s) == std::future_status::ready;
        box.button(QMessageBox::Yes)->click();
    });
    answer = std::async(std::launch::async, [&] { return dialogs.askYesNo("Still there?", Icon::None); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(answer); }));
    EXPECT_TRUE(releasedWhileOpen);
    // A worker released by `shutdown` gets No, not the Yes clicked afterwards.
    EXPECT_EQ(answer.get(), Answer::No);

    bool boxAppeared = false;
    WhenBoxOpens(scope, [&](QMessageBox& box) {
        boxAppeared = true;
        box.close();
    });
    // The GUI thread is blocked in `join`, so if the worker's calls needed it to show a box, the
    // join would never return.
    std::thread([&] {
        dialogs.message("Not supported!", Icon::Error);
        EXPECT_EQ(dialogs.askYesNoCancel("Again?", Icon::None), Answer::No);
    }).join();
    // After `shutdown`, a question asked from the GUI thread also returns No without showing a
    // box.
    EXPECT_EQ(dialogs.askYesNo("From the GUI thread?", Icon::None), Answer::No);
    // Gives a queued box 50 ms to appear before checking that none did.
    QTest::qWait(50);
    EXPECT_FALSE(boxAppeared);
}

TEST(QtDialogsTest, LinksReachTheDesktopWithTheMailSubjectEncodedOnce) {
    QtDialogs dialogs;
    UrlCatcher catcher;
    // Routes both schemes to `catcher.open`, so nothing reaches a real mail program or browser.
    for (const char* scheme : {"mailto", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    dialogs.openUrl(kServiceMailUrl);
    dialogs.openUrl(kProductPageUrl);
    // The third address is opened from a worker thread and must still reach the handler.
    std::thread([&] { dialogs.openUrl(kMakerSiteUrl); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return catcher.urls.size() == 3; }, 2000));
    // Removed before the ASSERT below, so a failing count cannot leave the handlers installed for
    // later tests.
    for (const char* scheme : {"mailto", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ASSERT_EQ(catcher.urls.size(), 3);

    const QUrl mail = catcher.urls[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_TRUE(mail.toEncoded().endsWith("%20Servicerequest")) << mail.toEncoded().toStdString();
    // A "%25" in the encoded form would mean a percent sign was encoded again; for example "%20"
    // would have become "%2520".
    EXPECT_FALSE(mail.toEncoded().contains("%25")) << "encoded twice";
    EXPECT_EQ(mail.query(QUrl::FullyDecoded), "subject=[Vantor] Servicerequest");
    EXPECT_EQ(catcher.urls[1], QUrl(kProductPageUrl));
    EXPECT_EQ(catcher.urls[2], QUrl(kMakerSiteUrl));
}

// "All Data" lists every file, one without a dot in its name too; the script filter
// only scripts. The filters read as the program names them, and the file the person
// picks under "All Data" is the one opened.
TEST(QtDialogsTest, AllDataListsAFileWithoutADot) {
    // The process id in the folder name keeps runs going at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vantor-all-data-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(dir);
    // `hall1` has no dot, so only the all-files filter takes it; `stage.vntscr` matches the script
    // filter.
    for (const char* name : {"hall1", "stage.vntscr"})
        std::ofstream(dir / name) << "1\n";
    QtDialogs dialogs;
    QObject scope;
    QStringList shownFilters;
    std::map<std::string, std::pair<bool, bool>> listed; // filter -> (hall1, stage.vntscr)
    auto* poll = new QTimer(&scope);
    // Captures by reference and stops on the first file dialog it sees; the poll itself is freed
    // with `scope`.
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // An ASSERT here only returns from the lambda; the dialog would then stay open.
        ASSERT_TRUE(types && view);
        for (int i = 0; i < types->count(); ++i)
            shownFilters << types->itemText(i);
        // Whether a file is listed as one to pick, once the folder is read.
        const auto pickable = [&](const char* name) {
            // The rows under `rootIndex` are the shown folder's entries. A file the filter rejects
            // can still be listed but disabled, which is why the enabled flag decides.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex item = view->model()->index(row, 0, view->rootIndex());
                if (item.data().toString() == QLatin1String(name))
                    return (item.flags() & Qt::ItemIsEnabled) != 0;
            }
            return false;
        };
        // The folder is read, and a filter applied, after the event loop has run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pickable("stage.vntscr"); }, 3000));
        listed["Vantor-Script"] = {pickable("hall1"), pickable("stage.vntscr")};
        types->setFocus();
        // Opened on the script filter, which is at index 1 as `shownFilters` expects, so one step
        // up selects "All Data" at index 0.
        QTest::keyClick(types, Qt::Key_Up); // to "All Data"
        EXPECT_TRUE(QTest::qWaitFor([&] { return pickable("hall1"); }, 3000));
        listed["All Data"] = {pickable("hall1"), pickable("stage.vntscr")};
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(QStringLiteral("hall1"));
        // Return in the name field accepts the dialog, and `openFile` returns the typed name
        // joined to the folder.
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start(5);
    // The start path points into the temporary folder so the dialog lists its two files, and the
    // trailing 1 matches the filter that is first selected.
    const std::string chosen =
        dialogs.openFile({"Open Script", (dir / "stage.vntscr").string(), kScriptFilePatterns, 1});
    EXPECT_EQ(shownFilters, (QStringList{"All Data(*.*)", "Vantor-Script(*.vntscr)"}));
    EXPECT_EQ(listed["Vantor-Script"], std::make_pair(false, true));
    EXPECT_EQ(listed["All Data"], std::make_pair(true, true));
    EXPECT_EQ(std::filesystem::path(chosen), dir / "hall1");
    // Runs even after a failed EXPECT, since EXPECTs do not return, but is skipped if an ASSERT
    // ends the test first.
    std::filesystem::remove_all(dir);
}

#include "dialogs_test.moc"
