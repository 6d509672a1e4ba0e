#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <sys/resource.h>

#include "PbxPeer.h"
#include "agent/pbx/BillingState.h"
#include "tests/support/Bytes.h"
#include "tests/support/CoreApplication.h"

using namespace varno;
using namespace varno::test;

namespace {

QByteArray record(const char* text) { return QByteArray(1, '\0') + text; }

// The PBX's side of billing reads: records handed out one at a time by
// command 4, the one handed out last again by command 5.
struct RecordSource {
    QList<QByteArray> Records;
    int HandedOut = 0;

    QByteArray Answer(const QByteArray& request)
    {
        if (request == QByteArray(1, 4) && HandedOut < Records.size())
            return record(Records[HandedOut++].constData());
        if (request == QByteArray(1, 5) && HandedOut > 0)
            return record(Records[HandedOut - 1].constData());
        return QByteArray(1, '\0');
    }
};

class Billing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApplication(); }
    void SetUp() override { startAgent(); }
    // An agent on the billing file of the test, the line free after its
    // start-up requests.
    void startAgent()
    {
        agent.reset();
        agent = std::make_unique<AgentOnPty>("[Set]\nUctFile=" + billingFile().toUtf8() + "\n");
        const QByteArray replies[] = {Bytes({0, 0, 0, 0, 0, 1, 0}), Bytes({0, 1, 0, 30, 0, 0, 0, 0}),
                                      Bytes({0, 14, 0, 1, 0, 0, 0})};
        for (const QByteArray& r : replies) {
            const int before = static_cast<int>(agent->pbx.Received.size());
            agent->Tick();
            ASSERT_TRUE(agent->pbx.WaitFor(before + 1));
            agent->pbx.Reply(agent->pbx.Received.back().Seq, r);
            AgentOnPty::Pump(40);
        }
    }
    // One billing request and the PBX's answer to it; returns the command asked.
    int exchange(const QByteArray& answer)
    {
        const PbxPeer::Packet sent = nextBillingRequest();
        agent->pbx.Reply(sent.Seq, answer);
        AgentOnPty::Pump(40);
        return sent.Payload.isEmpty() ? -1 : static_cast<uint8_t>(sent.Payload[0]);
    }
    // Ticks until a billing request goes out, through time-outs and the
    // error pause, answering the start-up requests that follow a pause.
    PbxPeer::Packet nextBillingRequest()
    {
        agent->Conv().QueueRequest('U', 0);
        for (int i = 0; i < 60; ++i) {
            const int before = static_cast<int>(agent->pbx.Received.size());
            agent->Tick();
            if (!agent->pbx.WaitFor(before + 1, 60))
                continue;
            const PbxPeer::Packet p = agent->pbx.Received.back();
            if (p.Payload == QByteArray(1, 4) || p.Payload == QByteArray(1, 5))
                return p;
            const QByteArray answer = p.Payload == QByteArray(1, 13)  ? Bytes({0, 0, 0, 0, 0, 1, 0})
                                      : p.Payload == QByteArray(1, 2) ? Bytes({0, 1, 0, 30, 0, 0, 0, 0})
                                                                      : Bytes({0, 14, 0, 1, 0, 0, 0});
            agent->pbx.Reply(p.Seq, answer);
            AgentOnPty::Pump(20);
        }
        ADD_FAILURE() << "no billing request went out";
        return {0, {}};
    }
    static int command(const PbxPeer::Packet& p)
    {
        return p.Payload.isEmpty() ? -1 : static_cast<uint8_t>(p.Payload[0]);
    }
    QString billingFile() const { return billingDir.filePath("DATA.NEW"); }
    QByteArray fileContents() const
    {
        QFile f(billingFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TBilling& billing() { return agent->form->Billing(); }

    QTemporaryDir billingDir;
    std::unique_ptr<AgentOnPty> agent;
};

}  // namespace

TEST_F(Billing, RecordsAppendedAsReceivedRepeatsOnce)
{
    EXPECT_EQ(exchange(record("0001 12:00 4711 00:01:05 2.40")), 4);
    EXPECT_EQ(exchange(record("0002 12:01 \xc4\x8d 1\x01x")), 4);     // bytes as they came
    EXPECT_EQ(exchange(record("0002 12:01 \xc4\x8d 1\x01x")), 4);     // sent twice: written once
    EXPECT_EQ(exchange(record("0001 12:00 4711 00:01:05 2.40")), 4);  // not in a row: written again
    EXPECT_EQ(exchange(Bytes({0, 'e', 'n', 'd', 0, 'x'})), 4);        // ends at the zero byte
    EXPECT_EQ(fileContents(), QByteArray("0001 12:00 4711 00:01:05 2.40\r\n"
                                         "0002 12:01 \xc4\x8d 1\x01x\r\n"
                                         "0001 12:00 4711 00:01:05 2.40\r\nend\r\n"));
    EXPECT_EQ(billing().BillingNext, 4);
    EXPECT_EQ(agent->form->TimerUR.interval(), 1000);

    EXPECT_EQ(exchange(Bytes({0})), 4);  // nothing waiting
    EXPECT_EQ(agent->form->TimerUR.interval(), 3000);
    EXPECT_EQ(agent->CountLog("<COM", agent->form->GetText(128)), 1);
    EXPECT_EQ(exchange(record("0003")), 4);
    EXPECT_EQ(agent->form->TimerUR.interval(), 1000);
}

TEST_F(Billing, DeletedFileIsCreatedAgain)
{
    exchange(record("A"));
    ASSERT_TRUE(QFile::remove(billingDir.filePath("DATA.NEW")));
    exchange(record("B"));
    EXPECT_EQ(fileContents(), "B\r\n");
}

TEST_F(Billing, FailedAppendLosesNoRecord)
{
    exchange(record("R1"));
    // The billing file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QFile::rename(billingDir.filePath("DATA.NEW"), billingDir.filePath("saved")));
    ASSERT_TRUE(QDir(billingDir.path()).mkdir("DATA.NEW"));
    EXPECT_EQ(exchange(record("R2")), 4);
    EXPECT_EQ(agent->form->Data().BillingWriteFailed, 1);
    // The PBX is asked for the same record again until it is on file.
    EXPECT_EQ(exchange(record("R2")), 5);
    EXPECT_EQ(exchange(record("R2")), 5);
    ASSERT_TRUE(QDir(billingDir.path()).rmdir("DATA.NEW"));
    EXPECT_EQ(exchange(record("R2")), 5);
    EXPECT_EQ(agent->form->Data().BillingWriteFailed, 0);
    EXPECT_EQ(exchange(record("R3")), 4);
    EXPECT_EQ(fileContents(), "R2\r\nR3\r\n");
    // Listed once each, whatever the file did.
    ASSERT_EQ(billing().List().size(), 3u);
    EXPECT_EQ(billing().List()[1], "R2");
}

// Another program's lock and the process's file-size limit are failed
// appends like any other: the record is asked for again, nothing is lost,
// and the agent neither waits for the lock nor dies of SIGXFSZ.
TEST_F(Billing, LockedOrTooLargeFileIsAFailedAppend)
{
    exchange(record("R1"));
    const QString file = billingDir.filePath("DATA.NEW");

    // A reader holds a shared lock for longer than the test waits for it.
    QProcess reader;
    reader.start("flock", {"--shared", "--close", file, "sh", "-c", "echo locked; exec sleep 20"});
    ASSERT_TRUE(reader.waitForReadyRead(5000));
    EXPECT_EQ(exchange(record("R2")), 4);
    EXPECT_EQ(agent->form->Data().BillingWriteFailed, 1);
    EXPECT_EQ(fileContents(), "R1\r\n");
    EXPECT_EQ(agent->LogLines().filter("the file is locked by another program").size(), 1);
    reader.kill();
    reader.waitForFinished();
    EXPECT_EQ(exchange(record("R2")), 5);
    EXPECT_EQ(agent->form->Data().BillingWriteFailed, 0);

    // Room for two more bytes only: the write stops part-way with EFBIG and
    // the part written is taken back.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int asked = exchange(record("R3"));
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(agent->form->Data().BillingWriteFailed, 1);
    EXPECT_EQ(fileContents(), "R1\r\nR2\r\n");
    EXPECT_EQ(exchange(record("R3")), 5);
    EXPECT_EQ(fileContents(), "R1\r\nR2\r\nR3\r\n");
}

TEST_F(Billing, ListKeepsTheNewest201)
{
    for (int i = 0; i < 201; ++i)
        exchange(record(QByteArray::number(i).constData()));
    EXPECT_EQ(billing().List().size(), 201u);
    EXPECT_EQ(billing().BillingBase, 0);
    EXPECT_EQ(billing().BillingNext, 201);
    exchange(record("201"));
    EXPECT_EQ(billing().List().size(), 201u);
    EXPECT_EQ(billing().BillingBase, 1);
    EXPECT_EQ(billing().List().front(), "1");
    EXPECT_EQ(billing().List().back(), "201");
}

TEST_F(Billing, SettingsAfterOk)
{
    agent->form->ApplyBillingSettings(false, true, "OTHER.NEW");
    EXPECT_FALSE(agent->form->TimerUR.isActive());
    EXPECT_TRUE(agent->form->Config().SendUct);
    QFile ini(agent->dir.filePath("agent.INI"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("ReadUct=0\n"));
    EXPECT_TRUE(text.contains("SendUct=1\n"));
    EXPECT_TRUE(text.contains("UctFile=OTHER.NEW\n"));
    EXPECT_FALSE(TBilling::CanCreate(billingDir.filePath("no/such/folder/DATA.NEW")));
    // A folder of that name is no billing file.
    EXPECT_FALSE(TBilling::CanCreate(billingDir.path()));
    EXPECT_TRUE(TBilling::CanCreate(billingDir.filePath("new.NEW")));
    EXPECT_FALSE(QFile::exists(billingDir.filePath("new.NEW")));
}

// Every way an answer can be lost after the PBX has handed its record out:
// the next request asks for that record again, the repeat of a record that
// did arrive is not written twice, and a late answer to an earlier copy
// writes nothing out of order.
TEST_F(Billing, LostAnswersAreAskedForAgain)
{
    RecordSource pbx{{"R1", "R2", "R3", "R4", "R5", "R6"}};
    PbxPeer::Packet req = nextBillingRequest();
    agent->pbx.Reply(req.Seq, pbx.Answer(req.Payload));
    AgentOnPty::Pump(40);

    const struct {
        const char* name;
        std::function<void(const PbxPeer::Packet&)> loseAnswer;
    } losses[] = {
        {"no answer", [&](const PbxPeer::Packet& req) { pbx.Answer(req.Payload); }},
        // Its previous record is the one on file.
        {"the request never reached the PBX", [](const PbxPeer::Packet&) {}},
        {"an answer too damaged to match",
         [&](const PbxPeer::Packet& req) {
             agent->pbx.Reply(static_cast<uint8_t>(req.Seq + 100), pbx.Answer(req.Payload));
         }},
        {"0xE0 in place of the answer",
         [&](const PbxPeer::Packet& req) {
             pbx.Answer(req.Payload);
             agent->pbx.SendByte(0xE0);
         }},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        req = nextBillingRequest();
        ASSERT_EQ(command(req), 4);
        loss.loseAnswer(req);
        req = nextBillingRequest();
        ASSERT_EQ(command(req), 5);
        agent->pbx.Reply(req.Seq, pbx.Answer(req.Payload));
        AgentOnPty::Pump(40);
    }

    // Late: the first copy's answer arrives after the second copy went out,
    // and again after the next record.
    const PbxPeer::Packet first = nextBillingRequest();
    ASSERT_EQ(command(first), 4);
    const QByteArray late = pbx.Answer(first.Payload);
    req = nextBillingRequest();
    ASSERT_EQ(command(req), 5);
    agent->pbx.Reply(first.Seq, late);
    AgentOnPty::Pump(40);
    agent->pbx.Reply(req.Seq, pbx.Answer(req.Payload));
    AgentOnPty::Pump(40);
    EXPECT_EQ(exchange(pbx.Answer(QByteArray(1, 4))), 4);
    agent->pbx.Reply(first.Seq, late);
    AgentOnPty::Pump(40);

    EXPECT_EQ(fileContents(), "R1\r\nR2\r\nR3\r\nR4\r\nR5\r\nR6\r\n");
    EXPECT_EQ(billing().BillingNext, 6);
}

// A new run of the agent on the same billing file: what the PBX may have
// handed to the last run without its being written is asked for again and
// written once; what is on file is not written again.
TEST_F(Billing, RestartPicksUpWhereTheLastRunStopped)
{
    enum class Stop { AnswerOnItsWay, ReadNeverArrived, FileNotWritable };
    struct Case {
        const char* name;
        Stop stop;
        bool renameFileAway;    // another program takes the file between the runs
        bool pbxForgot;         // the PBX answers command 5 with nothing
        const char* fileAfter;  // the billing file after the second run's first answer
    };
    const Case cases[] = {
        {"answer on its way", Stop::AnswerOnItsWay, false, false, "R1\r\nR2\r\n"},
        {"read that never reached the PBX", Stop::ReadNeverArrived, false, false, "R1\r\n"},
        {"answer on its way, file taken away", Stop::AnswerOnItsWay, true, false, "R2\r\n"},
        {"read never arrived, file taken away", Stop::ReadNeverArrived, true, false, "<missing>"},
        {"file not writable until the restart", Stop::FileNotWritable, false, false, "R1\r\nR2\r\n"},
        {"file not writable, PBX forgot the record", Stop::FileNotWritable, false, true, "R1\r\nR2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(billingFile());
        QFile::remove(BillingStatePath(billingFile()));
        startAgent();
        RecordSource pbx{{"R1", "R2", "R3"}};
        EXPECT_EQ(exchange(pbx.Answer(QByteArray(1, 4))), 4);
        if (c.stop == Stop::FileNotWritable) {
            ASSERT_TRUE(QFile::remove(billingFile()));
            ASSERT_TRUE(QDir(billingDir.path()).mkdir("DATA.NEW"));
            EXPECT_EQ(exchange(pbx.Answer(QByteArray(1, 4))), 4);
        } else {
            const PbxPeer::Packet req = nextBillingRequest();
            EXPECT_EQ(command(req), 4);
            if (c.stop == Stop::AnswerOnItsWay)
                pbx.Answer(req.Payload);
        }
        agent.reset();
        if (c.stop == Stop::FileNotWritable) {
            ASSERT_TRUE(QDir(billingDir.path()).rmdir("DATA.NEW"));
            QFile restored(billingFile());
            ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
            restored.write("R1\r\n");
        }
        if (c.renameFileAway) {
            ASSERT_TRUE(QFile::rename(billingFile(), billingDir.filePath("DATA.OLD")));
        }

        startAgent();
        const PbxPeer::Packet req = nextBillingRequest();
        EXPECT_EQ(command(req), 5);
        agent->pbx.Reply(req.Seq, c.pbxForgot ? QByteArray(1, '\0') : pbx.Answer(req.Payload));
        AgentOnPty::Pump(40);
        EXPECT_EQ(fileContents(), c.fileAfter);
        // Then on with the next record.
        EXPECT_EQ(exchange(pbx.Answer(QByteArray(1, 4))), 4);
        EXPECT_TRUE(fileContents().endsWith(pbx.Records[pbx.HandedOut - 1] + "\r\n"));
        agent.reset();
        QFile::remove(billingDir.filePath("DATA.OLD"));
    }
}

// Where no run has left a state: a new site starts with the next record; a
// billing file without a state (an agent before this one kept none) is
// taken to end with the record written last.
TEST_F(Billing, FirstRunStartsWithTheNextRecordOrWhereTheFileEnds)
{
    EXPECT_EQ(command(nextBillingRequest()), 4);
    agent.reset();

    ASSERT_TRUE(QFile::remove(BillingStatePath(billingFile())));
    QFile file(billingFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("R0\r\nR1\r\n");
    file.close();
    startAgent();
    EXPECT_EQ(billing().LastWritten(), "R1");
    EXPECT_EQ(exchange(record("R1")), 5);  // the PBX's last: on file already
    EXPECT_EQ(exchange(record("R2")), 4);
    EXPECT_EQ(fileContents(), "R0\r\nR1\r\nR2\r\n");
}
