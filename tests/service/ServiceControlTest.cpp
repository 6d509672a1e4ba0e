/*
 * Checks how TServiceControl installs, removes, stops and queries the agent's systemd unit, each
 * test against its own offline root from OfflineSystemd. After each call the test looks at what is
 * left on disk: the unit text, the wants link and the state isEnabled reports. It also checks the
 * boxes the control shows, which the recording prompt keeps as "caption|text" strings. One test
 * runs the service-op helper as an unprivileged user to meet a real refusal, and one runs where
 * systemd is not booted. The last test checks how UnitCommandWord quotes a program path for
 * ExecStart.
 */
#include <gtest/gtest.h>

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QStandardPaths>

#include "OfflineSystemd.h"
#include "agent/service/UnitFile.h"

using namespace varno;
using namespace varno::test;

namespace {

// Box expected for every refusal for want of rights, compared with the recording prompt's entries
// and with the helper's "box:" output line.
const QString kAccessDenied = "Error|Access denied. Changing the service needs administrator rights.";

}  // namespace

TEST(ServiceControl, InstallAutomaticWritesTheUnitAndEnablesItWithoutStartingIt)
{
    OfflineSystemd systemd;
    // Both outputs start at values QueryNTService would not set, so the next checks can show that
    // a failed query leaves them as they were.
    int startType = 7;
    bool running = true;
    EXPECT_FALSE(systemd.control.QueryNTService(startType, running));
    EXPECT_EQ(startType, 7);  // not touched for an unknown unit
    EXPECT_TRUE(systemd.prompt.boxes.isEmpty());

    // The argument is the manual flag, as service-op passes "install-manual" through it: false
    // means automatic, so the unit is enabled but not started.
    systemd.control.InstallNTService(false);

    const QString unit = systemd.readUnit();
    EXPECT_TRUE(IsUnitWrittenByAgent(unit));
    // A notify unit counts as started only once the process reports readiness to systemd.
    EXPECT_TRUE(unit.contains("\nType=notify\n"));
    // A path with a blank is one quoted word; the service word follows.
    EXPECT_TRUE(unit.contains("\nExecStart=\"/opt/varno agent/agent\" /service\n")) << unit.toStdString();
    EXPECT_TRUE(unit.contains("\nWorkingDirectory=/opt/varno agent\n"));
    // Enabling shows on disk as the symlink in the wants directory, the same state that isEnabled
    // reports.
    EXPECT_TRUE(QFileInfo(systemd.wantsLink()).isSymLink());
    EXPECT_EQ(systemd.isEnabled(), "enabled");
    EXPECT_TRUE(systemd.control.QueryNTService(startType, running));
    EXPECT_EQ(startType, TServiceControl::StartAutomatic);
    // Automatic install only enables, and nothing can run under an offline root, so running stays
    // false.
    EXPECT_FALSE(running);
    EXPECT_TRUE(systemd.prompt.boxes.isEmpty()) << systemd.prompt.boxes.join('\n').toStdString();
}

TEST(ServiceControl, InstallManualLeavesTheUnitDisabled)
{
    OfflineSystemd systemd;
    // With true the unit file is written but no wants link is made, so the unit reports disabled
    // and maps to StartManual.
    systemd.control.InstallNTService(true);
    EXPECT_TRUE(QFile::exists(systemd.unitPath()));
    EXPECT_FALSE(QFileInfo::exists(systemd.wantsLink()));
    EXPECT_EQ(systemd.isEnabled(), "disabled");
    int startType = 7;
    bool running = true;
    EXPECT_TRUE(systemd.control.QueryNTService(startType, running));
    EXPECT_EQ(startType, TServiceControl::StartManual);
    EXPECT_TRUE(systemd.prompt.boxes.isEmpty());
}

// A unit installed by a package is enabled or disabled but never rewritten
// or deleted; a start type other than enabled or disabled is "none".
TEST(ServiceControl, PackagedUnitIsEnabledAndDisabledButKept)
{
    OfflineSystemd systemd;
    // The packaged unit sits under /usr/lib/systemd/system, so install only enables it and writes
    // no copy at the agent's own unit path.
    systemd.installPackagedUnit();
    systemd.control.InstallNTService(false);
    EXPECT_FALSE(QFile::exists(systemd.unitPath()));
    EXPECT_EQ(systemd.isEnabled(), "enabled");

    // With true StopNTService removes, but a packaged unit is only disabled, and its file checked
    // below stays.
    EXPECT_TRUE(systemd.control.StopNTService(true));  // nothing runs under an offline root
    EXPECT_EQ(systemd.isEnabled(), "disabled");
    EXPECT_TRUE(QFile::exists(systemd.root + "/usr/lib/systemd/system/varno-agent.service"));
    int startType = 7;
    bool running = true;
    EXPECT_TRUE(systemd.control.QueryNTService(startType, running));
    EXPECT_EQ(startType, TServiceControl::StartManual);
    EXPECT_TRUE(systemd.prompt.boxes.isEmpty());

    OfflineSystemd staticUnit;
    // This root's packaged unit reports a state that is neither enabled nor disabled, which
    // QueryNTService maps to StartOther.
    staticUnit.installPackagedUnit("");
    EXPECT_TRUE(staticUnit.control.QueryNTService(startType, running));
    EXPECT_EQ(startType, TServiceControl::StartOther);
}

TEST(ServiceControl, RemoveDisablesAndDeletesTheAgentsOwnUnit)
{
    OfflineSystemd systemd;
    systemd.control.InstallNTService(false);
    ASSERT_TRUE(QFile::exists(systemd.unitPath()));

    EXPECT_TRUE(systemd.control.StopNTService(true));

    EXPECT_FALSE(QFile::exists(systemd.unitPath()));
    EXPECT_FALSE(QFileInfo::exists(systemd.wantsLink()));
    EXPECT_FALSE(QFileInfo(systemd.wantsLink()).isSymLink());
    int startType = 0;
    bool running = false;
    EXPECT_FALSE(systemd.control.QueryNTService(startType, running));
    EXPECT_TRUE(systemd.prompt.boxes.isEmpty());
}

TEST(ServiceControl, StoppingAnUnknownServiceShowsWhyAndChangesNothing)
{
    OfflineSystemd systemd;
    // An unrelated unit in the same directory must stay untouched when the stop fails.
    QFile other(systemd.root + "/etc/systemd/system/other.service");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Service]\nExecStart=/bin/true\n");
    other.close();

    EXPECT_FALSE(systemd.control.StopNTService(true));
    ASSERT_EQ(systemd.prompt.boxes.size(), 1);
    EXPECT_EQ(systemd.prompt.boxes[0], "Error|Unit varno-agent.service not found.");
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

// systemctl's words pass as they stand; a refusal for want of rights in any
// of its English forms becomes text 200, a translated system text does not.
TEST(ServiceControl, AccessDeniedBecomesText200)
{
    OfflineSystemd systemd;
    const QStringList shown = {
        "Failed to enable unit: Access denied",
        "Failed to stop varno-agent.service: Interactive authentication required.",
        "Failed to enable unit: Permission denied",
        "Failed to start varno-agent.service: Unit varno-agent.service not found.",
        "Fehler beim Aktivieren: Keine Berechtigung",
    };
    // Boxes are recorded in order: the first three are refusals and become the fixed text; the
    // not-found message and the German text only get the "Error|" caption.
    for (const QString& text : shown)
        systemd.control.ShowSystemError(text);
    EXPECT_EQ(systemd.prompt.boxes,
              QStringList({kAccessDenied, kAccessDenied, kAccessDenied, "Error|" + shown[3], "Error|" + shown[4]}));
}

// The real refusal: an unprivileged user installing into a root it may not
// write gets text 200, from the unit file's write and from systemctl alike.
TEST(ServiceControl, UnprivilegedUserIsRefusedWithText200)
{
    OfflineSystemd systemd;
    QStringList runAs;
    // As root the directory's permissions would not stop the write, so the helper runs as nobody
    // through setpriv; an ordinary user instead loses write access to the unit directory.
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "setpriv (util-linux) is missing";
        runAs = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    } else {
        QFile::setPermissions(systemd.root + "/etc/systemd/system", QFile::ReadOwner | QFile::ExeOwner);
    }
    // The packaged unit gets past the write: then systemctl enable is refused.
    OfflineSystemd packaged;
    packaged.installPackagedUnit();
    for (const OfflineSystemd* s : {&systemd, &packaged}) {
        QProcess op;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The helper reads its offline root from this variable, and both roots are tried with the
        // same command.
        env.insert("VARNO_SYSTEMD_ROOT", s->root);
        op.setProcessEnvironment(env);
        const QStringList command = runAs + QStringList{SERVICE_OP_PATH, "install-automatic"};
        op.start(command[0], command.mid(1));
        ASSERT_TRUE(op.waitForFinished(20000));
        const QString out = QString::fromUtf8(op.readAllStandardOutput());
        // The whole output must be this one box line; standard error is added to the failure
        // message to show what went wrong.
        EXPECT_EQ(out, "box: " + kAccessDenied + "\n") << out.toStdString() << op.readAllStandardError().toStdString();
    }
    // After the refusal neither root has changed: no unit was written and the packaged unit is
    // still disabled.
    EXPECT_FALSE(QFile::exists(systemd.unitPath()));
    EXPECT_EQ(packaged.isEnabled(), "disabled");
}

TEST(ServiceControl, WithoutSystemdThereIsNoServiceAndNoBox)
{
    // sd_booted is positive when the machine was booted with systemd, and then this case cannot be
    // tested.
    if (sd_booted() > 0)
        GTEST_SKIP() << "this machine runs systemd";
    EnsureCoreApplication();
    RecordingPrompt prompt;
    TServiceControl control(
        "/opt/agent", prompt, [](int n) { return EnglishTexts().GetText(n); }, TSystemctl(""));
    int startType = 7;
    bool running = true;
    // Without systemd the control reports itself unavailable, and its queries fail quietly: no box
    // is shown and the outputs are left as they were.
    EXPECT_FALSE(control.Available());
    EXPECT_FALSE(control.QueryNTService(startType, running));
    EXPECT_FALSE(control.IsNTServiceActive());
    EXPECT_EQ(startType, 7);
    EXPECT_TRUE(prompt.boxes.isEmpty());
}

TEST(UnitFile, CommandWordQuotesOnlyWhatSystemdWouldSplit)
{
    // A blank would make systemd split the path, so the word is quoted; systemd expands "%"
    // specifiers, so "%" is doubled; inside quotes a quote or a backslash gets a backslash, so
    // /opt/a"b\c/agent becomes "/opt/a\"b\\c/agent".
    const std::pair<QString, QString> cases[] = {
        {"/usr/lib/varno-agent/agent", "/usr/lib/varno-agent/agent"},
        {"/opt/my agent/agent", "\"/opt/my agent/agent\""},
        {"/opt/100%/agent", "/opt/100%%/agent"},
        {"/opt/a\"b\\c/agent", "\"/opt/a\\\"b\\\\c/agent\""},
    };
    for (const auto& [path, word] : cases)
        EXPECT_EQ(UnitCommandWord(path), word);
}
