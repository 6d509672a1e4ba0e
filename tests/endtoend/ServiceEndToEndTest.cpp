#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "AgentAndSimulator.h"

using namespace varno;
using namespace varno::test;

namespace {

const QByteArray kPbx = "config 0 0 0 0 1 0\nidentity 3 10 64\nline 0 101\nline 1 102\n";
const QByteArray kFast = "[Timer]\nInterval=20\nURInterval=200\nURIntervalBezDat=200\n";

// The socket systemd gives a Type=notify service, bound by the test in
// systemd's place: every datagram the agent sends arrives here.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toUtf8();
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~NotifySocket() { close(fd_); }
    bool Bound() const { return bound_; }
    // Every datagram received so far, oldest first.
    const QStringList& Messages()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n < 0)
                break;
            messages_ << QString::fromUtf8(buf, static_cast<int>(n));
        }
        return messages_;
    }
    int Count(const QString& message) { return static_cast<int>(Messages().count(message)); }
    QProcessEnvironment Environment(qint64 watchdogUsec) const
    {
        QProcessEnvironment env;
        env.insert("NOTIFY_SOCKET", path_);
        if (watchdogUsec > 0)
            env.insert("WATCHDOG_USEC", QString::number(watchdogUsec));
        return env;
    }

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    QStringList messages_;
};

}  // namespace

// The service's life as systemd hears it: starting, ready once start-up has
// run, the status line as it changes, the watchdog at half the asked time,
// stopping on SIGTERM, and a clean exit.
TEST(ServiceEndToEnd, TheServiceTellsSystemdItsLife)
{
    AgentAndSimulator run(kPbx, kFast);
    NotifySocket notify(run.dir.filePath("notify"));
    ASSERT_TRUE(notify.Bound());
    ASSERT_TRUE(run.Start({"/service"}, notify.Environment(1000000)));

    ASSERT_TRUE(run.WaitUntil([&] { return notify.Messages().join('|').contains("READY=1"); }))
        << notify.Messages().join('|').toStdString() << run.AgentOutput().toStdString();
    EXPECT_EQ(notify.Messages().value(0), "STATUS=Start Varno Agent");
    const QString ready = notify.Messages().value(1);
    ASSERT_TRUE(ready.startsWith("READY=1\nSTATUS=")) << ready.toStdString();
    // The status line at that moment: the last line of the start-up, tag
    // and text.
    const QString status = ready.section("STATUS=", 1);
    const QString statusText = status.section("     ", 1);
    EXPECT_FALSE(statusText.isEmpty()) << status.toStdString();
    EXPECT_TRUE(run.WaitUntil([&] { return run.AgentOutput().contains(statusText); })) << status.toStdString();

    // The line's traffic changes the status line; systemd hears the new texts.
    ASSERT_TRUE(run.WaitUntil([&] {
        const QStringList& m = notify.Messages();
        for (int i = 2; i < m.size(); ++i)
            if (m[i].startsWith("STATUS=") && m[i] != "STATUS=" + status)
                return true;
        return false;
    }));
    // A watchdog of 1 s is fed every half second from the tick.
    const int fedBefore = notify.Count("WATCHDOG=1");
    run.WaitUntil([] { return false; }, 2600);
    EXPECT_GE(notify.Count("WATCHDOG=1") - fedBefore, 3);

    EXPECT_EQ(run.StopAgent(), 0);
    const QStringList all = notify.Messages();
    const auto stopping =
        std::find_if(all.begin(), all.end(), [](const QString& m) { return m.startsWith("STOPPING=1"); });
    ASSERT_NE(stopping, all.end()) << all.join('|').toStdString();
    // Nothing claims the service alive once it is stopping.
    EXPECT_EQ(std::count(stopping, all.end(), QString("WATCHDOG=1")), 0);
    EXPECT_GT(std::count(all.begin(), all.end(), QString("WATCHDOG=1")), 0);
}

// Only "/service" (anywhere, in that case) makes the service; any other
// instance sends systemd nothing even when NOTIFY_SOCKET is set.
TEST(ServiceEndToEnd, OnlyTheServiceNotifies)
{
    const std::pair<QStringList, bool> cases[] = {
        {{"--log=/srv/service/x"}, true},
        {{"/SERVICE"}, false},
        {{}, false},
    };
    for (const auto& [arguments, notifies] : cases) {
        AgentAndSimulator run(kPbx, kFast);
        NotifySocket notify(run.dir.filePath("notify"));
        ASSERT_TRUE(notify.Bound());
        ASSERT_TRUE(run.Start(arguments, notify.Environment(200000)));
        // Start-up has run and the line has answered.
        ASSERT_TRUE(run.WaitUntil([&] { return run.Requests().size() >= 4; })) << run.AgentOutput().toStdString();
        EXPECT_EQ(run.StopAgent(), 0);
        const QStringList& messages = notify.Messages();
        if (notifies) {
            EXPECT_TRUE(messages.join('|').contains("READY=1")) << arguments.join(' ').toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty())
                << arguments.join(' ').toStdString() << ": " << messages.join('|').toStdString();
        }
    }
}

// In a mount namespace of its own, with a journald of its own, the service's
// start-up entries land in the journal as the operator reads them.
TEST(ServiceEndToEnd, StartUpEntriesReachTheJournal)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a journald of the test's own needs root";
    const QString journald = "/lib/systemd/systemd-journald";
    if (!QFile::exists(journald) || QStandardPaths::findExecutable("unshare").isEmpty() ||
        QStandardPaths::findExecutable("journalctl").isEmpty())
        GTEST_SKIP() << "systemd-journald, journalctl or unshare is missing";

    // No simulator: the port cannot be opened, which the journal must show.
    AgentAndSimulator run(kPbx, kFast);
    const QString script = R"(
set -u
# Private /run (and journal folder) so that nothing of the host's is touched.
mount -t tmpfs tmpfs /run || exit 77
[ -d /var/log/journal ] && { mount -t tmpfs tmpfs /var/log/journal || exit 77; }
mkdir -p /run/systemd/journal /run/log/journal
"$JOURNALD" 2>/dev/null &
jd=$!
i=0
while [ ! -S /run/systemd/journal/socket ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
[ -S /run/systemd/journal/socket ] || { kill $jd; exit 77; }
"$AGENT" /service 2>"$AGENT_ERR" &
ag=$!
sleep 1.5
kill -TERM $ag
wait $ag
echo "agent exit $?" >&2
journalctl --no-pager -o json SYSLOG_IDENTIFIER=VarnoAgent
kill $jd
wait $jd 2>/dev/null
exit 0
)";
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("NOTIFY_SOCKET");
    env.insert("JOURNALD", journald);
    env.insert("AGENT", run.dir.filePath("agent"));
    env.insert("AGENT_ERR", run.dir.filePath("agent.err"));
    env.insert("QLIN2_SHM_NAME", QString::fromLatin1(run.SharedName));
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(run.dir.path());
    probe.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString err = QString::fromUtf8(probe.readAllStandardError());
    if (probe.exitCode() == 77)
        GTEST_SKIP() << "this machine does not let the test mount a private /run or start journald: "
                     << err.toStdString();
    ASSERT_EQ(probe.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("agent exit 0")) << err.toStdString();

    QList<QJsonObject> entries;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    ASSERT_GE(entries.size(), 2) << err.toStdString();
    EXPECT_EQ(entries[0]["MESSAGE"].toString(), "Start");
    EXPECT_EQ(entries[0]["PRIORITY"].toString(), "6");
    EXPECT_EQ(entries[0]["VARNO_EVENT"].toString(), "VarnoAgent");
    // The port's failure: an error entry with the status line's text.
    const QString portFailed = LanguageText(125);
    bool found = false;
    for (const QJsonObject& e : entries)
        if (e["MESSAGE"].toString().startsWith(portFailed) && e["PRIORITY"].toString() == "3") {
            found = true;
            EXPECT_TRUE(e["VARNO_EVENT"].toString().startsWith("VarnoAgent error: "));
        }
    EXPECT_TRUE(found) << "no port entry among " << entries.size();
}
