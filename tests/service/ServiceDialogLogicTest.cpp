/*
 * Checks TServiceDialogLogic, the service dialog's state without its widgets. FormCreate reads the
 * installed state into CheckNT, RadioStart and the button enables, and BitBtn1Click acts on what
 * the user changed. The Dialog fixture keeps one offline systemd root and an autostart object, and
 * open() builds a fresh logic each time, so each step sees what the previous one left on disk.
 * Where systemd is not booted, the autostart page and Check95 write or delete the autostart entry
 * instead.
 */
#include <gtest/gtest.h>

#include <systemd/sd-daemon.h>

#include "OfflineSystemd.h"
#include "agent/service/ServiceDialogLogic.h"
#include "agent/service/UnitFile.h"

using namespace varno;
using namespace varno::test;

namespace {

struct Dialog {
    OfflineSystemd systemd;
    QTemporaryDir config;
    // Built from systemd's members, so it has to be declared after systemd; members are built in
    // order of declaration.
    TAutoStart autoStart{systemd.program, systemd.root};
    // Opens the dialog afresh, as the user does.
    TServiceDialogLogic open()
    {
        // The fields are only meaningful once FormCreate has run.
        TServiceDialogLogic logic(systemd.control, autoStart);
        logic.FormCreate();
        return logic;
    }
};

}  // namespace

TEST(ServiceDialogLogic, InstallManualThenOnlyTheCheckBoxChangesAnything)
{
    Dialog d;
    TServiceDialogLogic first = d.open();
    EXPECT_EQ(first.Page, TServiceDialogLogic::TPage::Systemd);
    EXPECT_FALSE(first.CheckNT);
    // Nothing is installed yet, so FormCreate keeps the default selection instead of reading one
    // from systemd.
    EXPECT_EQ(first.RadioStart, TServiceControl::StartAutomatic);  // the designed selection stays
    EXPECT_FALSE(first.ButtonStopEnabled);
    EXPECT_FALSE(first.ButtonStartEnabled);

    // Checked with "Manual": installed, not enabled, not started.
    first.CheckNT = true;
    first.RadioStart = TServiceControl::StartManual;
    first.BitBtn1Click();
    EXPECT_TRUE(IsUnitWrittenByAgent(d.systemd.readUnit()));
    EXPECT_EQ(d.systemd.isEnabled(), "disabled");

    TServiceDialogLogic second = d.open();
    EXPECT_TRUE(second.CheckNT);
    EXPECT_EQ(second.RadioStart, TServiceControl::StartManual);
    EXPECT_FALSE(second.ButtonStopEnabled);
    // Start is offered only for a unit that is installed and not running.
    EXPECT_TRUE(second.ButtonStartEnabled);  // installed, not running

    // The start type alone changed: nothing is done.
    second.RadioStart = TServiceControl::StartAutomatic;
    // Only a change of the check box acts, so the unit stays disabled even though Automatic is now
    // selected.
    second.BitBtn1Click();
    EXPECT_EQ(d.systemd.isEnabled(), "disabled");

    // Cleared: stopped and removed.
    TServiceDialogLogic third = d.open();
    third.CheckNT = false;
    third.BitBtn1Click();
    EXPECT_FALSE(QFile::exists(d.systemd.unitPath()));
    // A newly opened dialog reads the removal back as cleared.
    EXPECT_FALSE(d.open().CheckNT);
    EXPECT_TRUE(d.systemd.prompt.boxes.isEmpty()) << d.systemd.prompt.boxes.join('\n').toStdString();
}

TEST(ServiceDialogLogic, StopAndStartButtonsFollowTheOutcome)
{
    Dialog d;
    d.systemd.control.InstallNTService(false);
    TServiceDialogLogic logic = d.open();
    ASSERT_TRUE(logic.CheckNT);
    EXPECT_EQ(logic.RadioStart, TServiceControl::StartAutomatic);

    // Nothing runs under an offline root: the stop succeeds at once.
    logic.ButtonStopEnabled = true;
    logic.ButtonStopClick();
    EXPECT_FALSE(logic.ButtonStopEnabled);
    EXPECT_TRUE(logic.ButtonStartEnabled);

    // Nor can anything be started there: systemctl's refusal is shown and
    // the start button stays.
    logic.ButtonStartClick();
    EXPECT_TRUE(logic.ButtonStartEnabled);
    EXPECT_FALSE(logic.ButtonStopEnabled);
    ASSERT_EQ(d.systemd.prompt.boxes.size(), 1);
    EXPECT_TRUE(d.systemd.prompt.boxes[0].startsWith("Error|")) << d.systemd.prompt.boxes[0].toStdString();
    EXPECT_TRUE(d.systemd.prompt.boxes[0].contains("start")) << d.systemd.prompt.boxes[0].toStdString();
    EXPECT_EQ(d.systemd.isEnabled(), "enabled");  // the stop removed nothing
}

TEST(ServiceDialogLogic, WithoutSystemdTheAutostartPageSetsTheEntry)
{
    if (sd_booted() > 0)
        GTEST_SKIP() << "this machine runs systemd: the systemd page is shown";
    EnsureCoreApplication();
    QTemporaryDir home;
    // The autostart entry is made under this temporary directory instead of the user's
    // configuration; the variable is unset at the end.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    RecordingPrompt prompt;
    TServiceControl control(
        "/opt/agent", prompt, [](int n) { return EnglishTexts().GetText(n); }, TSystemctl(""));
    const TAutoStart autoStart("/opt/agent");

    TServiceDialogLogic logic(control, autoStart);
    logic.FormCreate();
    EXPECT_EQ(logic.Page, TServiceDialogLogic::TPage::AutoStart);
    EXPECT_FALSE(logic.Check95);
    logic.Check95 = true;
    logic.BitBtn1Click();
    EXPECT_TRUE(QFile::exists(autoStart.EntryPath()));

    // A second logic object reads the entry back from disk.
    TServiceDialogLogic again(control, autoStart);
    again.FormCreate();
    EXPECT_TRUE(again.Check95);
    again.Check95 = false;
    again.BitBtn1Click();
    EXPECT_FALSE(QFile::exists(autoStart.EntryPath()));
    EXPECT_TRUE(prompt.boxes.isEmpty());
    qunsetenv("XDG_CONFIG_HOME");
}
