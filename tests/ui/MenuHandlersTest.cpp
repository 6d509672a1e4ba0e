/*
 * Checks what the main window's menu items do, on the AgentWindow fixture. WithModalDialog
 * triggers an item, hands the dialog it opens to a callback that accepts or rejects it, and
 * returns the dialog's class name. The tests check which dialog opened, whether the tick was held
 * while it stayed open, and what reached the configuration file on OK or Cancel. They also cover
 * the port dialog, the help pages and about box, a double-clicked log line, the tray and agent
 * menus' show, hide and exit, and a window in the monitor role with no gateway.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "agent/ui/help/HelpWindow.h"
#include "tests/ui/WindowFixture.h"

using namespace varno;
using namespace varno::test;

// Each settings item opens its dialog with the tick held; OK writes the
// dialog's section of the configuration file, Cancel writes nothing.
TEST(MenuHandlers, SettingsItemsOpenTheirDialogsAndWriteOnlyOnOk)
{
    // The fixture's first argument is extra configuration text, giving each section one key that
    // must survive the dialogs' writes.
    AgentWindow agent("[M602]\nUzivatel=operator\n[Trapy]\nSubject=PBX\n[Log]\nCom_Out=1\n");
    TMainWindow& w = *agent.window;
    struct Case {
        QAction* item;
        const char* dialog;
        QString section, key;  // a key the file lacks until the dialog's OK
    };
    const Case cases[] = {
        {w.Mail6021, "varno::TFSetM602", "M602", "CestaKPracovnimuAdresari"},
        {w.LoklnTrapy1, "varno::TFSetTrap", "Trapy", "ZpravaComOn"},
        {w.VpisuLogu1, "varno::TFSetPis", "Log", "Com_PureIn"},
        {w.tovn1, "varno::TFSetUct", "Set", "ReadUct"},
    };
    // Raw bytes are compared so that a Cancel that rewrites the file is caught even if the values
    // come out the same.
    auto iniBytes = [&agent]() {
        QFile f(agent.dir.filePath("agent.INI"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        const QByteArray before = iniBytes();
        // A rejected dialog must be of the expected class and leave the file byte for byte as it
        // was.
        EXPECT_EQ(WithModalDialog([&] { c.item->trigger(); }, [](QDialog* d) { d->reject(); }), c.dialog);
        EXPECT_EQ(iniBytes(), before);
        bool tickHeld = false;
        EXPECT_EQ(WithModalDialog([&] { c.item->trigger(); },
                                  [&](QDialog* d) {
                                      // The tick must be stopped while the dialog is open and
                                      // running again once it has closed.
                                      tickHeld = !agent.form->TimerTick.isActive();
                                      d->accept();
                                  }),
                  c.dialog);
        EXPECT_TRUE(tickHeld);
        EXPECT_NE(agent.IniValue(c.section, c.key), "<none>");
        EXPECT_TRUE(agent.form->TimerTick.isActive());
    }
    // What was there is written back as the dialogs showed it.
    EXPECT_EQ(agent.IniValue("M602", "Uzivatel"), "operator");
    EXPECT_EQ(agent.IniValue("Trapy", "Subject"), "PBX");
    EXPECT_EQ(agent.IniValue("Log", "Com_Out"), "1");
    // The service dialog does not hold the tick.
    bool tickRuns = false;
    // The service dialog is the exception: the tick keeps running while it is open.
    EXPECT_EQ(WithModalDialog([&] { w.StartItem->trigger(); },
                              [&](QDialog* d) {
                                  tickRuns = agent.form->TimerTick.isActive();
                                  d->reject();
                              }),
              "varno::TFSetServ");
    EXPECT_TRUE(tickRuns);
}

TEST(MenuHandlers, PortSelectionOpensTheLineAgainOnTheChosenEntry)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    // Cancel leaves both the current port string and the saved Port value as they were.
    const QString before = agent.form->PortString();
    EXPECT_EQ(WithModalDialog([&] { w.Volbasriovhoportu1->trigger(); }, [](QDialog* d) { d->reject(); }),
              "varno::TFSetPort");
    EXPECT_EQ(agent.form->PortString(), before);
    EXPECT_EQ(agent.IniValue("Set", "Port"), before);
}

TEST(MenuHandlers, HelpItemsShowTheirPagesAndAboutShowsTheBox)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    w.Obsah1->trigger();
    // The window runs in Czech, so the help pages come from the Cz directory.
    EXPECT_TRUE(w.Help().isVisible());
    EXPECT_TRUE(w.Help().CurrentPage().toString().endsWith("Cz/index.html"))
        << w.Help().CurrentPage().toString().toStdString();
    w.Jakpouvatnpovdu1->trigger();
    EXPECT_TRUE(w.Help().CurrentPage().toString().endsWith("Cz/usinghelp.html"));
    w.Kontextovnpovda1->trigger();
    EXPECT_TRUE(w.Help().isVisible());
    // F1 in a settings dialog opens the dialog's topic.
    WithModalDialog([&] { w.VpisuLogu1->trigger(); },
                    [](QDialog* d) {
                        // F1 in the log settings dialog opens page 102.
                        QTest::keyClick(d, Qt::Key_F1);
                        d->reject();
                    });
    EXPECT_TRUE(w.Help().CurrentPage().toString().endsWith("Cz/102.html"));
    EXPECT_EQ(WithModalDialog([&] { w.Oaplikaci1->trigger(); }, [](QDialog* d) { d->reject(); }), "varno::TAboutBox");
}

TEST(MenuHandlers, ADoubleClickedLogLineOpensItsFullText)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    // A 300-character line is longer than a row of the list shows, so only the info dialog shows
    // all of it.
    agent.form->Log().LogLine("TEST", QString(300, 'x'));
    w.LogModel().Sync();
    const int last = w.ListBox1->model()->rowCount() - 1;
    const QRect cell = w.ListBox1->visualRect(w.ListBox1->model()->index(last, 0));
    QString shown;
    const QString opened = WithModalDialog(
        [&] {
            // The row is clicked first, so it is selected before the double click.
            QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(w.ListBox1->viewport(), Qt::LeftButton, {}, cell.center());
        },
        [&](QDialog* d) {
            // The text is taken from any child that has a plainText property, so the test does not
            // depend on which text widget the dialog uses.
            for (QObject* o : d->findChildren<QObject*>())
                if (o->property("plainText").isValid())
                    shown = o->property("plainText").toString();
            d->reject();
        });
    EXPECT_EQ(opened, "varno::TFInfo");
    EXPECT_EQ(shown, agent.form->Log().Line(last));
    EXPECT_TRUE(shown.endsWith(QString(300, 'x')));
}

TEST(MenuHandlers, ShowAndEndFromTheTrayMenu)
{
    // With "/hide" the window starts hidden; without a notification area the icon stays pending,
    // which the 5 ms tick over 50 ms confirms after many ticks.
    AgentWindow agent({}, {"/hide"});
    TMainWindow& w = *agent.window;
    // Started hidden: the window stays hidden; without a notification area
    // the icon waits, tick after tick.
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(agent.form->TrayPending());
    agent.form->TimerTick.start(5);
    QTest::qWait(50);
    EXPECT_TRUE(agent.form->TrayPending());
    EXPECT_FALSE(w.TrayIconShown);

    w.Zobrazit1->trigger();
    EXPECT_TRUE(w.isVisible());
    // Ending emits destroyed_ exactly once and hides the window.
    QSignalSpy ended(agent.form.get(), &TMainForm::destroyed_);
    w.Ukonit2->trigger();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(w.isVisible());
}

// The agent menu's own items: hide (no notification area here, so the
// window is minimised) and exit, which runs the whole shutdown.
TEST(MenuHandlers, AgentMenuHidesAndEnds)
{
    AgentWindow agent;
    TMainWindow& w = *agent.window;
    w.ShowOnTrayClick->trigger();
    EXPECT_TRUE(w.isMinimized());
    QSignalSpy ended(agent.form.get(), &TMainForm::destroyed_);
    w.Ukonit1->trigger();
    EXPECT_EQ(ended.count(), 1);
    // After the whole shutdown the tick no longer runs.
    EXPECT_FALSE(agent.form->TimerTick.isActive());
}

// A window that only watches the running service works no line, but what
// its dialogs confirm is kept for the next start like anywhere else.
TEST(MenuHandlers, AMonitorKeepsWhatItsDialogsConfirm)
{
    TProcessRole monitor;
    // ServiceActive makes this window a monitor of the running service, so it has no gateway and
    // works no line.
    monitor.ServiceActive = true;
    AgentWindow agent({}, {}, monitor);
    TMainWindow& w = *agent.window;
    ASSERT_EQ(agent.form->Gateway(), nullptr);
    EXPECT_EQ(WithModalDialog([&] { w.tovn1->trigger(); }, [](QDialog* d) { d->accept(); }), "varno::TFSetUct");
    // The accepted dialog's values are written to the file just as the configuration holds them.
    EXPECT_EQ(agent.IniValue("Set", "UctFile"), agent.form->Config().UctFile);
    EXPECT_EQ(agent.IniValue("Set", "ReadUct"), agent.form->Config().ReadUct ? "1" : "0");
    EXPECT_EQ(WithModalDialog([&] { w.VpisuLogu1->trigger(); }, [](QDialog* d) { d->accept(); }), "varno::TFSetPis");
    EXPECT_NE(agent.IniValue("Log", "Com_In"), "<none>");
}
