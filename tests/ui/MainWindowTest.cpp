/*
 * Checks the agent's main window, built by the AgentWindow fixture, on a platform with no
 * notification area. The tests cover its designed geometry, how log lines reach the list and the
 * status line, the Enter key, language switching of the window and both menus by tag, the Stop
 * item and the way settings dialogs hold the tick, and the baud marks. MenuItems collects every
 * translatable item of the two menus. Settle lets the event loop run, so that queued work such as
 * layout and batched list updates takes place before a check.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>

#include "agent/ui/Translate.h"
#include "agent/ui/help/HelpWindow.h"
#include "tests/ui/WindowFixture.h"

using namespace varno;
using namespace varno::test;

namespace {

// Every menu item of the main and the tray menu, depth first.
QList<QAction*> MenuItems(TMainWindow& window)
{
    QList<QAction*> items;
    // The walk is held in a std::function so that the lambda can call itself on each submenu; the
    // items of a submenu follow their parent item.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            items << a;
            if (a->menu())
                walk(a->menu()->actions());
        }
    };
    // Items of the menu bar come first, then those of the tray popup.
    walk(window.menuBar()->actions());
    walk(window.PopupMenu1->actions());
    return items;
}

// qWait keeps processing events while it waits, 80 ms by default.
void Settle(int ms = 80) { QTest::qWait(ms); }

}  // namespace

TEST(MainWindow, DesignedGeometryAndTheResizeRule)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    ASSERT_TRUE(w.isVisible());
    // Outer size, frame included, centred on the screen.
    EXPECT_EQ(w.frameGeometry().size(), QSize(495, 371));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w.frameGeometry().center(), screen.center());

    // The client area of 400 x 300 pixels.
    w.resize(400, 300 + w.menuBar()->height());
    Settle(20);
    ASSERT_EQ(w.Client->size(), QSize(400, 300));
    EXPECT_EQ(w.ListBox1->geometry(), QRect(7, 0, 384, 230));
    EXPECT_EQ(w.Button4->geometry(), QRect(313, 238, 79, 25));
    EXPECT_EQ(w.StatusBar1->geometry(), QRect(0, 281, 400, 19));

    // The log list: a fixed-pitch font 15 pixels high, rows of 17.
    EXPECT_EQ(w.ListBox1->font().pixelSize(), 15);
    EXPECT_TRUE(QFontInfo(w.ListBox1->font()).fixedPitch());
    // Sync puts pending lines into the model at once instead of waiting for the batch timer.
    w.LogModel().Sync();
    ASSERT_GT(w.ListBox1->model()->rowCount(), 0);
    EXPECT_EQ(w.ListBox1->sizeHintForRow(0), 17);
}

TEST(MainWindow, LogLinesReachTheListInBatchesAndTheStatusLineAtOnce)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    Settle();
    const int before = w.ListBox1->model()->rowCount();
    // 2000 lines are more than MaxLines, so only the newest MaxLines rows should remain, in the
    // same order as the log.
    for (int i = 0; i < 2000; ++i)
        agent.form->Log().LogLine("TEST", QString("line %1").arg(i));
    // Nothing has reached the list while the event loop did not run.
    EXPECT_EQ(w.ListBox1->model()->rowCount(), before);
    // The status line gets each line at once, so it already shows the last one.
    EXPECT_TRUE(w.StatusBar1->currentMessage().endsWith("line 1999"));
    // Three batch periods give the batch timer time to fire.
    Settle(TLogListModel::BatchMs * 3);
    ASSERT_EQ(w.ListBox1->model()->rowCount(), TEventLog::MaxLines);
    for (const int row : {0, 250, TEventLog::MaxLines - 1})
        EXPECT_EQ(w.ListBox1->model()->index(row, 0).data().toString(), agent.form->Log().Line(row));
    // The newest line is selected and in view.
    EXPECT_EQ(w.ListBox1->currentIndex().row(), TEventLog::MaxLines - 1);
    EXPECT_TRUE(w.ListBox1->viewport()->rect().intersects(w.ListBox1->visualRect(w.ListBox1->currentIndex())));
}

TEST(MainWindow, EnterPressesTheHideButton)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    w.activateWindow();
    w.ListBox1->setFocus();
    Settle(20);
    QTest::keyClick(w.ListBox1, Qt::Key_Return);
    // No notification area on this platform: minimised, never lost.
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(w.TrayIconShown);
}

TEST(MainWindow, WindowAndMenusTranslateByTheirTagsInEveryLanguage)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    // The first tray operation fixes the tip: the caption at that moment.
    w.ShowOnTrayClickClick();
    const QString tip = w.Tray.Tip();
    EXPECT_EQ(tip, agent.LanguageValue("Cz", "Common", 1001));

    for (QAction* item : {w.Eng1, w.De1, w.Cz1}) {
        // A language item's text is its code, the same value saved as Set/Lang.
        const QString code = item->text();
        SCOPED_TRACE(code.toStdString());
        item->trigger();
        EXPECT_EQ(agent.IniValue("Set", "Lang"), code);
        EXPECT_EQ(agent.form->Nls().Language(), code);
        // Exactly the item just triggered is checked.
        for (QAction* language : {w.Cz1, w.De1, w.Eng1})
            EXPECT_EQ(language->isChecked(), language == item);
        EXPECT_EQ(w.windowTitle(), agent.LanguageValue(code, "Common", 1001));
        EXPECT_EQ(w.Button4->text(), agent.LanguageValue(code, "Common", 101));
        int tagged = 0;
        for (QAction* a : MenuItems(w)) {
            // Items with tag 0 have no text of their own in the language file and are skipped.
            if (Tag(a) == 0)
                continue;
            ++tagged;
            const QString expected = agent.LanguageValue(code, "Menu", Tag(a));
            ASSERT_FALSE(expected.isEmpty()) << "no text for menu tag " << Tag(a);
            EXPECT_EQ(a->text(), expected) << "menu tag " << Tag(a);
        }
        EXPECT_EQ(tagged, 21);  // every tagged item of the two menus
        // A switch never touches the tip.
        EXPECT_EQ(w.Tray.Tip(), tip);
    }
}

TEST(MainWindow, StopToggleAndADialogCancelledAfterItLeaveTheTickStopped)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    ASSERT_TRUE(agent.form->TimerTick.isActive());
    // The first trigger stops the tick and shows text 135; a second one starts it again and shows
    // text 136.
    w.Zastavit1->trigger();
    EXPECT_FALSE(agent.form->TimerTick.isActive());
    EXPECT_EQ(w.Zastavit1->text(), agent.form->GetText(135));

    // A dialog cancelled while the tick is stopped must not restart it when it closes.
    WithModalDialog([&] { w.VpisuLogu1->trigger(); }, [](QDialog* d) { d->reject(); });
    EXPECT_FALSE(agent.form->TimerTick.isActive());

    w.Zastavit1->trigger();
    EXPECT_TRUE(agent.form->TimerTick.isActive());
    EXPECT_EQ(w.Zastavit1->text(), agent.form->GetText(136));
    // While a settings dialog is open, nothing is sent: the tick is held.
    bool tickDuringDialog = true;
    WithModalDialog([&] { w.VpisuLogu1->trigger(); },
                    [&](QDialog* d) {
                        tickDuringDialog = agent.form->TimerTick.isActive();
                        d->reject();
                    });
    EXPECT_FALSE(tickDuringDialog);
    EXPECT_TRUE(agent.form->TimerTick.isActive());
}

TEST(MainWindow, BaudMarksFollowThePortsRate)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    // The marks show the rate of the fixture's port, 19200.
    w.UpdateBaudChecks();
    auto checked = [&w]() {
        QStringList on;
        for (QAction* a : {w.N57600, w.N38400, w.N19200, w.N9600})
            if (a->isChecked())
                on << a->text();
        return on;
    };
    EXPECT_EQ(checked(), QStringList{"19200"});
    w.N57600->trigger();
    // The port string is the pty's slave path followed by rate, parity, data bits and stop bits.
    EXPECT_EQ(agent.form->PortString(), agent.pty.SlavePath() + ":57600,N,8,1");
    EXPECT_EQ(checked(), QStringList{"57600"});
    // Not written until saved.
    EXPECT_EQ(agent.IniValue("Set", "Port"), agent.pty.SlavePath() + ":19200,N,8,1");
    // Only this item writes the new rate to the configuration file.
    w.Ulo6itdosouboru1->trigger();
    EXPECT_EQ(agent.IniValue("Set", "Port"), agent.pty.SlavePath() + ":57600,N,8,1");
    // A rate outside the menu checks nothing.
    agent.form->PortCommands.SetBaud("14400");
    // aboutToShow is emitted directly, as it would be when the menu opens, so the marks are
    // brought up to date.
    w.x1->aboutToShow();
    EXPECT_TRUE(checked().isEmpty());
}
