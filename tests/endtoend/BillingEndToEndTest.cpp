#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "AgentAndSimulator.h"

using namespace varno;
using namespace varno::test;

namespace {

const QByteArray kRecordText = " 2026-12-13 10:00 101 0601234567 00:01:17 3.50";
// Quick ticks, so that a lost answer is asked for again within a tenth of a
// second and a line that hangs up is opened again within a second.
const QByteArray kFast = "[Timer]\nInterval=20\nMaxTick=3\nMaxError=6\nMaxErrorTick=25\nURInterval=50\n"
                         "URIntervalBezDat=100\nReopenInterval=1\n";

QByteArray scenario(int records)
{
    QByteArray s = "config 0 0 0 0 1 0\nidentity 3 10 64\nline 0 101\n";
    for (int i = 0; i < records; ++i)
        s += "bill {n}" + kRecordText + "\n";
    return s;
}

// As text, so that a failure shows the records that differ.
std::string expectedRecords(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += QByteArray::number(i) + kRecordText + "\r\n";
    return out.toStdString();
}

std::string contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The number of records the simulator has handed out (its last note on a
// billing read), and whether it has none left.
int handedOut(const AgentAndSimulator& run)
{
    static const QRegularExpression note(QStringLiteral(" INFO \\d+ (re)?bill record (\\d+)"));
    int n = 0;
    for (const QString& line : run.SimulatorLog()) {
        const auto m = note.match(line);
        if (m.hasMatch())
            n = m.captured(2).toInt();
    }
    return n;
}

bool allHandedOut(const AgentAndSimulator& run)
{
    const QStringList log = run.SimulatorLog();
    return !log.isEmpty() && std::any_of(log.rbegin(), log.rbegin() + std::min<qsizetype>(log.size(), 5),
                                         [](const QString& l) { return l.contains(" bill no record waiting"); });
}

}  // namespace

// Every way the line destroys an answer to a read for the next record, one
// after the other on one run: each record the PBX handed out is on file
// once, in the order handed out.
TEST(BillingEndToEnd, AnswersDestroyedOnTheLineLoseNoRecord)
{
    const QStringList faults = {
        "crc on bill count 1",         // bad CRC: dropped by the framing
        "e0only on bill count 1",      // 0xE0 in place of the answer
        "cut on bill count 1",         // the frame cut short
        "delay 400 on bill count 1",   // late, past the wait
        "silent on bill count 1",      // the request never arrived: nothing handed out
        "twice on bill count 1",       // doubled
        "hangup 300 on bill count 1",  // the line hangs up instead of answering
        "delay 400 on bill,rebill count 3",
    };
    const int records = 2 + 2 * static_cast<int>(faults.size());
    AgentAndSimulator run(scenario(2), kFast);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitUntil([&] { return allHandedOut(run); }, 8000));
    for (const QString& fault : faults) {
        SCOPED_TRACE(fault.toStdString());
        const int before = handedOut(run);
        // Two new records; the fault acts on a read that hands one out.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(run.Control("bill {n}" + QString::fromLatin1(kRecordText)), "OK");
        ASSERT_EQ(run.Control("fault " + fault), "OK");
        ASSERT_TRUE(run.WaitUntil([&] { return run.Control("fault list") == "FAULTS none"; }, 8000));
        if (!fault.startsWith("silent")) {
            const QString seq = run.SimulatorLog().filter(" FAULT ").last().section(' ', 2, 2);
            EXPECT_FALSE(
                run.SimulatorLog().filter(QRegularExpression(" INFO " + seq + " (re)?bill record ")).isEmpty());
        }
        // The agent has come through when the next record goes out.
        ASSERT_TRUE(run.WaitUntil([&] { return handedOut(run) >= before + 2; }, 8000))
            << run.AgentOutput().right(2000).toStdString();
    }
    ASSERT_TRUE(run.WaitUntil([&] { return allHandedOut(run); }, 8000));
    run.AgentOutput();
    EXPECT_EQ(contents(run.dir.filePath("DATA.NEW")), expectedRecords(1, records))
        << run.SimulatorLog().filter(QRegularExpression(" (RX|FAULT|INFO) ")).join('\n').toStdString();
    EXPECT_EQ(run.StopAgent(), 0);
}

// The agent killed (SIGKILL) while an answer is on its way, and started
// again: on the same billing file, then once more after another program has
// taken the file away. The record on its way is written once, in its place.
TEST(BillingEndToEnd, AgentKilledWhileAnAnswerIsOnItsWay)
{
    const int records = 8;
    AgentAndSimulator run(scenario(records), kFast);
    ASSERT_TRUE(run.Start());
    const QString file = run.dir.filePath("DATA.NEW");
    for (const int at : {3, 6}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(run.WaitUntil([&] { return handedOut(run) >= at - 1; }, 8000));
        ASSERT_EQ(run.Control("fault delay 1000 on bill count 1"), "OK");
        ASSERT_TRUE(run.WaitUntil([&] { return handedOut(run) >= at; }, 8000));
        run.agent.kill();
        ASSERT_TRUE(run.agent.waitForFinished(5000));
        // Started again once the answer has gone out to no one, as a service
        // manager would restart it: a new run's first sequence numbers must
        // not meet an answer meant for the last run.
        const QString delayed = run.SimulatorLog().filter(" FAULT ").last().section(' ', 2, 2);
        ASSERT_TRUE(run.WaitUntil([&] { return !run.SimulatorLog().filter(" TX " + delayed + " bill ").isEmpty(); }));
        if (at == 6) {
            ASSERT_TRUE(QFile::rename(file, run.dir.filePath("DATA.OLD")));
        }
        ASSERT_TRUE(run.StartAgent());
    }
    ASSERT_TRUE(run.WaitUntil([&] { return allHandedOut(run); }, 10000));
    run.AgentOutput();
    EXPECT_EQ(contents(run.dir.filePath("DATA.OLD")), expectedRecords(1, 5));
    EXPECT_EQ(contents(file), expectedRecords(6, records));
    EXPECT_EQ(run.StopAgent(), 0);
}
