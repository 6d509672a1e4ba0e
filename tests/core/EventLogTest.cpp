#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <fcntl.h>
#include <unistd.h>

#include "agent/core/EventLog.h"
#include "platform/clock/Clock.h"
#include "tests/support/CoreApplication.h"

using varno::TEventLog;

namespace {

// A date-time value for a time of day on some day.
double at(int h, int m, int s, int ms)
{
    return 45000.0 + ((h * 3600.0 + m * 60.0 + s) * 1000.0 + ms) / varno::MsPerDay;
}

struct FixedClock {
    explicit FixedClock(double t)
    {
        varno::SetClockForTest([t] { return t; });
    }
    ~FixedClock() { varno::SetClockForTest({}); }
};

void fill(TEventLog& log, int n)
{
    for (int i = 0; i < n; ++i)
        log.LogLine("TAG", QString::number(i));
}

}  // namespace

TEST(EventLog, LineLayoutAndStatus)
{
    FixedClock clock(at(9, 5, 7, 89));
    TEventLog log;
    log.LogLine(">COM", "Line list");
    log.LogLine("-OK-", "");
    ASSERT_EQ(log.Count(), 2);
    EXPECT_EQ(log.Line(0), "09:05:07.0  >COM Line list");
    EXPECT_EQ(log.Line(1), "09:05:07.0  -OK- ");
    EXPECT_EQ(log.StatusText(), "-OK-     ");

    log.ShowStatus("<LOC", "Configuration");
    EXPECT_EQ(log.StatusText(), "<LOC     Configuration");
    EXPECT_EQ(log.Count(), 2);  // status alone logs nothing
}

TEST(EventLog, TenthsAreCutNotRounded)
{
    struct Case {
        double t;
        const char* text;
    } cases[] = {{at(14, 3, 27, 599), "14:03:27.5"},
                 {at(0, 0, 0, 0), "00:00:00.0"},
                 {at(23, 59, 59, 999), "23:59:59.9"},
                 {at(12, 0, 0, 100), "12:00:00.1"}};
    for (const Case& c : cases)
        EXPECT_EQ(TEventLog::TimeText(c.t), c.text);
}

TEST(EventLog, CapDropsFirstLine)
{
    TEventLog log;
    fill(log, 501);
    EXPECT_EQ(log.Count(), 500);
    EXPECT_TRUE(log.Line(0).endsWith("TAG 1"));
    EXPECT_TRUE(log.Line(499).endsWith("TAG 500"));
    EXPECT_EQ(log.Selected(), 499);  // the untouched list follows its last line
}

TEST(EventLog, SelectionRules)
{
    {  // an earlier selection stays on its line as lines move up
        TEventLog log;
        fill(log, 500);
        log.Select(10);
        log.LogLine("TAG", "x");
        EXPECT_EQ(log.Count(), 500);
        EXPECT_EQ(log.Selected(), 9);
        EXPECT_TRUE(log.Line(9).endsWith("TAG 10"));
    }
    {  // below the cap, new lines leave an earlier selection alone
        TEventLog log;
        fill(log, 5);
        log.Select(2);
        log.LogLine("TAG", "x");
        EXPECT_EQ(log.Selected(), 2);
    }
    {  // the selected first line dropped: nothing selected, and new lines select nothing
        TEventLog log;
        fill(log, 500);
        log.Select(0);
        log.LogLine("TAG", "x");
        EXPECT_EQ(log.Selected(), -1);
        log.LogLine("TAG", "y");
        EXPECT_EQ(log.Selected(), -1);
        log.Select(log.Count() - 1);  // the user picks the last line again
        log.LogLine("TAG", "z");
        EXPECT_EQ(log.Selected(), log.Count() - 1);
    }
    {  // a cleared list is on its last line again
        TEventLog log;
        fill(log, 3);
        log.Select(0);
        log.Clear();
        log.LogLine("TAG", "x");
        EXPECT_EQ(log.Selected(), 0);
    }
}

// The read end of a pipe, drained into a byte array.
QByteArray drain(int fd)
{
    QByteArray got;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return got;
        got.append(buf, n);
    }
}

TEST(EventLog, EchoWritesEveryLine)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    {
        FixedClock clock(at(1, 2, 3, 400));
        TEventLog log;
        log.SetEcho(fds[1]);
        log.LogLine("----", "Start Varno Agent ----");
        log.ShowStatus("<LOC", "not logged");
        log.LogLine("!Err", "Linka čeká");
    }
    EXPECT_EQ(drain(fds[0]).toStdString(), "01:02:03.4  ---- Start Varno Agent ----\n01:02:03.4  !Err Linka čeká\n");
    ::close(fds[0]);
    ::close(fds[1]);
}

// Standard error a pipe that nobody reads: logging goes on without waiting,
// what does not fit is dropped in whole lines, and once the pipe is read
// one line tells how many were lost.
TEST(EventLog, EchoIntoAFullPipeNeverBlocks)
{
    varno::test::EnsureCoreApplication();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // blocking, as standard error is
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    TEventLog log;
    log.SetEcho(fds[1]);
    const int lines = 20000;  // about 1.3 MB: far beyond pipe and buffer
    for (int i = 0; i < lines; ++i) {
        log.LogLine("<IP:", QString("request %1 ").arg(i) + QString(40, 'x'));
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    log.FlushEcho();

    QByteArray got = drain(fds[0]);
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += drain(fds[0]);
    }
    log.LogLine("----", "after");
    log.FlushEcho();
    got += drain(fds[0]);

    const QList<QByteArray> out = got.split('\n');
    ASSERT_GE(out.size(), 3);
    EXPECT_TRUE(out.back().isEmpty());  // ends with a whole line
    long long dropped = 0, copied = 0, previous = -1;
    const QRegularExpression request("^..:..:..\\..  <IP: request (\\d+) x{40}$");
    const QRegularExpression note(
        "^\\((\\d+) lines of the log were not copied here: this output was not being read\\)$");
    for (const QByteArray& line : out.mid(0, out.size() - 1)) {
        const auto r = request.match(QString::fromUtf8(line));
        const auto n = note.match(QString::fromUtf8(line));
        if (r.hasMatch()) {
            const long long number = r.captured(1).toLongLong();
            EXPECT_GT(number, previous);  // in order, never twice
            previous = number;
            ++copied;
        } else if (n.hasMatch()) {
            dropped += n.captured(1).toLongLong();
        } else {
            EXPECT_TRUE(line.endsWith("  ---- after")) << line.toStdString();
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(copied + dropped, lines);
    EXPECT_TRUE(out[out.size() - 2].endsWith("---- after"));
    ::close(fds[0]);
    ::close(fds[1]);
}
