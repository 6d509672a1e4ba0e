#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <sys/resource.h>
#include <vector>

#include "GatewayFixture.h"
#include "agent/gateway/ClientSocket.h"

using namespace varno;
using namespace varno::test;

namespace {

constexpr double T0 = 45000.5;

// A billing record as the PBX's reply to the agent's own billing request.
void FeedBilling(GatewayAgent& a, const QByteArray& text)
{
    const QByteArray reply = QByteArray(1, '\0') + text;
    a.form->Billing().BillingReply(reinterpret_cast<const uint8_t*>(reply.constData()), static_cast<int>(reply.size()));
}

class Gateway : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "gateway_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }

    // The handle the agent gave the client's connection: the one of the
    // connection accepted last.
    static int32_t LastHandle(GatewayAgent& a, TcpClient& c)
    {
        c.Send(Bytes({4}));  // answered locally: the log shows its connection
        c.Receive();
        const QStringList lines = a.LogLines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("<IP:127.0.0.1:"))
                return it->section(' ', 0, 0).section(':', 2).toInt();
        return -1;
    }
};

TEST_F(Gateway, RequestReachesThePbxUnchangedAndItsReplyOnlyThatClient)
{
    GatewayAgent a;
    ASSERT_NE(a.Port(), 0);
    EXPECT_EQ(a.CountLog("-OK-", a.form->GetText(119)), 1);
    a.StartUp();
    TcpClient one, two;
    ASSERT_TRUE(one.Connect(a.Port()));
    EXPECT_EQ(a.form->Log().StatusText(), "OnClientConnect 127.0.0.1");
    ASSERT_TRUE(two.Connect(a.Port()));
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 2; }));

    const QByteArray request = Bytes({0, 5, 3});
    one.Send(request);
    EXPECT_EQ(a.NextToPbx(), request);
    EXPECT_EQ(a.Conv().TickState(), TConversation::AwaitClient);
    const QByteArray reply = Bytes({0, 5, 3, 'A', 'B', 0, 7});
    a.ReplyToLast(reply);
    EXPECT_EQ(one.Receive(), reply);
    EXPECT_TRUE(two.Silent());
    EXPECT_EQ(a.Conv().TickState(), TConversation::Idle);

    // The other way round, with a request that is not a read.
    const QByteArray write = Bytes({1, 9, 0, 1, 2});
    two.Send(write);
    EXPECT_EQ(a.NextToPbx(), write);
    a.ReplyToLast(Bytes({0}));
    EXPECT_EQ(two.Receive(), Bytes({0}));
    EXPECT_TRUE(one.Silent());

    // Logged: the requests as received, the replies as relayed.
    const QString rendered = a.form->Data().DescribePacket(
        TPacketDirection::Request, reinterpret_cast<const uint8_t*>(request.constData()), 3, 0, false);
    EXPECT_GE(a.LogLines()
                  .filter(QRegularExpression("^<IP:127\\.0\\.0\\.1:\\d+ " + QRegularExpression::escape(rendered) + "$"))
                  .size(),
              1);
    EXPECT_EQ(a.CountTag("<COM"), 3 + 2);  // the start-up replies and the two relayed ones

    one.Close();
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));
    EXPECT_EQ(a.form->Log().StatusText(), "OnClientDisconnect 127.0.0.1");
}

TEST_F(Gateway, AgentRunsOnWithItsCacheWhenThePortIsTaken)
{
    GatewayAgent first;
    GatewayAgent second("IPPort=" + QByteArray::number(first.Port()) + "\n");
    EXPECT_EQ(second.CountLog("!Err", second.form->GetText(121)), 1);
    EXPECT_FALSE(second.Gateway().IsOpen());
    EXPECT_EQ(second.Port(), 0);
    second.StartUp();  // the serial line is served all the same
    EXPECT_EQ(second.Gateway().Cache().Capacity(), 110);
    EXPECT_GT(second.Gateway().Cache().CacheCount, 0);  // the line list read at start-up
    // The settings give no port outside 0 ... 65535; the gateway refuses one all the same.
    QString reason;
    EXPECT_FALSE(second.Gateway().Open(70000, &reason));
    EXPECT_TRUE(reason.contains("out of range")) << reason.toStdString();
    EXPECT_FALSE(second.Gateway().IsOpen());
}

TEST_F(Gateway, LogFlagsChooseTheLines)
{
    GatewayAgent a("SendUct=1\n", "Com_In=0\nTCP/IP_In=0\nCom_Out=1\nTCP/IP_Out=1\n");
    a.StartUp();
    const int comAtStart = a.CountTag("<COM");  // error replies are logged whatever the flags
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    auto sent = [&](const QString& text) {
        return a.LogLines()
            .filter(QRegularExpression("^>IP:127\\.0\\.0\\.1:\\d+ " + QRegularExpression::escape(text) + "$"))
            .size();
    };
    auto render = [&](TPacketDirection direction, const QByteArray& b, int command) {
        return a.form->Data().DescribePacket(direction, reinterpret_cast<const uint8_t*>(b.constData()),
                                             static_cast<int>(b.size()), command, false);
    };
    const QByteArray request = Bytes({0, 5, 3}), reply = Bytes({0, 5, 3, 8});
    c.Send(request);
    ASSERT_EQ(a.NextToPbx(), request);
    EXPECT_EQ(a.CountLog(">COM", render(TPacketDirection::Request, request, 0)), 1);
    a.ReplyToLast(reply);
    ASSERT_EQ(c.Receive(), reply);
    EXPECT_EQ(sent(render(TPacketDirection::Reply, reply, 0)), 1);
    c.Send(request);  // from the cache
    ASSERT_EQ(c.Receive(), reply);
    EXPECT_EQ(sent(render(TPacketDirection::Request, reply, 0)), 1);
    FeedBilling(a, "REC-1");
    c.Send(Bytes({4}));
    ASSERT_EQ(c.Receive(), QByteArray(1, '\0') + "REC-1");
    EXPECT_EQ(sent("REC-1"), 1);
    EXPECT_EQ(a.CountTag("<CCH"), 0);
    EXPECT_EQ(a.CountTag("<COM"), comAtStart);
    EXPECT_EQ(a.LogLines().filter(QRegularExpression("^<IP:")).size(), 0);
}

TEST_F(Gateway, IdenticalReadWithinItsLifetimeReachesThePbxOnce)
{
    ManualClock clock(T0);
    GatewayAgent a;
    a.StartUp();
    TcpClient one, two;
    ASSERT_TRUE(one.Connect(a.Port()));
    ASSERT_TRUE(two.Connect(a.Port()));
    const QByteArray request = Bytes({0, 5, 3}), reply = Bytes({0, 5, 3, 0x11, 0x22});
    one.Send(request);
    ASSERT_EQ(a.NextToPbx(), request);
    a.ReplyToLast(reply);
    ASSERT_EQ(one.Receive(), reply);
    const int sent = a.SentToPbx();

    clock.AddMs(119999);  // item 5 lives 120000 ms
    two.Send(request);
    EXPECT_EQ(two.Receive(), reply);
    EXPECT_EQ(a.SentToPbx(), sent);
    EXPECT_EQ(a.CountTag("<CCH"), 1);
    // A request that is the beginning of the stored one is answered by it.
    two.Send(Bytes({0, 5}));
    EXPECT_EQ(two.Receive(), reply);
    EXPECT_EQ(a.CountTag("<CCH"), 2);
    EXPECT_EQ(a.SentToPbx(), sent);

    clock.AddMs(1);  // at its lifetime the entry no longer answers
    two.Send(request);
    EXPECT_EQ(a.NextToPbx(), request);
    EXPECT_TRUE(two.Silent(50));
}

TEST_F(Gateway, WithoutCacheEveryReadGoesToThePbx)
{
    GatewayAgent a("MaxCache=0\n");
    a.StartUp();
    EXPECT_EQ(a.Gateway().Cache().Capacity(), 0);
    TcpClient one;
    ASSERT_TRUE(one.Connect(a.Port()));
    for (int round = 0; round < 2; ++round) {
        one.Send(Bytes({0, 5, 3}));
        ASSERT_EQ(a.NextToPbx(), Bytes({0, 5, 3}));
        a.ReplyToLast(Bytes({0, 5, 3, 9}));
        EXPECT_EQ(one.Receive(), Bytes({0, 5, 3, 9}));
    }
    EXPECT_EQ(a.CountTag("<CCH"), 0);
}

TEST_F(Gateway, LineStatesAndCommand14FromThePollsFor300Ms)
{
    ManualClock clock(T0);
    GatewayAgent a;
    a.StartUp();
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));

    const struct {
        char kind;
        QByteArray request, polled, fromPbx;
        QTimer* timer;
        double* asked;
        int text;
    } polls[] = {
        {'A', Bytes({0, 22, 0}), Bytes({0, 22, 0, 1, 0, 0, 0, 2, 5, 0, 0}), Bytes({0, 22, 0, 3, 3, 0, 0}),
         &a.form->TimerAN, &a.form->Polls.LastItem22Ask, 102},
        {'X', Bytes({14}), Bytes({0, 1, 2, 3, 4, 5}), Bytes({0, 9, 9}), &a.form->TimerSW,
         &a.form->Polls.LastCommand14Ask, 104},
    };
    for (const auto& p : polls) {
        SCOPED_TRACE(p.kind);
        EXPECT_FALSE(p.timer->isActive());
        a.Conv().QueueRequest(p.kind, 0);
        a.Tick();
        ASSERT_EQ(a.NextToPbx(), p.request);
        a.ReplyToLast(p.polled);
        const int sent = a.SentToPbx();
        const int cached = a.CountLog("<CCH", a.form->GetText(p.text));

        clock.AddMs(300);  // exactly 300 ms old: still answers
        c.Send(p.request);
        EXPECT_EQ(c.Receive(), p.polled);
        EXPECT_EQ(a.SentToPbx(), sent);
        EXPECT_EQ(a.CountLog("<CCH", a.form->GetText(p.text)), cached + 1);
        EXPECT_TRUE(p.timer->isActive());
        EXPECT_EQ(*p.asked, clock.Now());

        clock.AddMs(1);  // older: the PBX is asked
        c.Send(p.request);
        EXPECT_EQ(a.NextToPbx(), p.request);
        EXPECT_EQ(*p.asked, clock.Now());
        a.ReplyToLast(p.fromPbx);
        EXPECT_EQ(c.Receive(), p.fromPbx);
    }
}

TEST_F(Gateway, AskingAgainDoesNotRestartThePollTimer)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    c.Send(Bytes({0, 22, 0}));
    ASSERT_FALSE(a.NextToPbx().isEmpty());
    ASSERT_TRUE(a.form->TimerAN.isActive());
    const int left = a.form->TimerAN.remainingTime();
    Pump(30);
    a.ReplyToLast(Bytes({0, 22, 0, 1, 0, 0, 0}));
    c.Receive();
    c.Send(Bytes({0, 22, 0}));
    c.Receive();
    EXPECT_LT(a.form->TimerAN.remainingTime(), left);
}

TEST_F(Gateway, CommandOneReplyEmptiesTheCacheEvenWhenItsClientHasGone)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient reader;
    ASSERT_TRUE(reader.Connect(a.Port()));
    const QByteArray read = Bytes({0, 5, 3});
    for (bool writerStays : {true, false}) {
        SCOPED_TRACE(writerStays);
        reader.Send(read);
        // The first round asks the PBX; the second finds the cache emptied
        // by the first round's write and asks it again.
        ASSERT_EQ(a.NextToPbx(), read);
        a.ReplyToLast(Bytes({0, 5, 3, 1}));
        EXPECT_EQ(reader.Receive(), Bytes({0, 5, 3, 1}));
        ASSERT_GT(a.Gateway().Cache().CacheCount, 0);
        reader.Send(read);
        EXPECT_EQ(reader.Receive(), Bytes({0, 5, 3, 1}));  // from the cache

        TcpClient writer;
        ASSERT_TRUE(writer.Connect(a.Port()));
        writer.Send(Bytes({1, 5, 3, 7}));
        ASSERT_EQ(a.NextToPbx(), Bytes({1, 5, 3, 7}));
        if (!writerStays) {
            writer.Close();
            ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));
        }
        const int next = a.Gateway().Cache().CacheNext;
        a.ReplyToLast(Bytes({0}));
        EXPECT_EQ(a.Gateway().Cache().CacheCount, 0);
        EXPECT_EQ(a.Gateway().Cache().CacheNext, next);
        if (writerStays) {
            EXPECT_EQ(writer.Receive(), Bytes({0}));
        }
    }
}

TEST_F(Gateway, BillingRequestsWithoutPassingOnGetNoRecord)
{
    GatewayAgent a;  // SendUct is off by default
    a.StartUp();
    FeedBilling(a, "REC");
    ASSERT_EQ(a.form->Billing().BillingNext, 1);
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    const int sent = a.SentToPbx();
    for (int command : {4, 5, 4}) {
        c.Send(Bytes({command}));
        EXPECT_EQ(c.Receive(), Bytes({0}));
    }
    EXPECT_EQ(a.SentToPbx(), sent);
}

TEST_F(Gateway, BillingRecordsInOrderForEachConnection)
{
    GatewayAgent a("SendUct=1\n");
    a.StartUp();
    TcpClient one, two;
    ASSERT_TRUE(one.Connect(a.Port()));
    ASSERT_TRUE(two.Connect(a.Port()));
    auto ask = [](TcpClient& c, int command) {
        c.Send(Bytes({command}));
        return c.Receive();
    };
    // No record kept yet.
    EXPECT_EQ(ask(one, 5), Bytes({0}));
    // Two records through the agent's own download.
    for (const char* text : {"REC-1", "REC-2"}) {
        a.Conv().QueueRequest('U', 0);
        a.Tick();
        ASSERT_EQ(a.NextToPbx(), Bytes({4}));
        a.ReplyToLast(QByteArray(1, '\0') + text);
    }
    ASSERT_EQ(a.form->Billing().BillingNext, 2);
    const int sent = a.SentToPbx();
    EXPECT_EQ(ask(one, 5), QByteArray(1, '\0') + "REC-1");  // cursor -1 is raised to the oldest
    EXPECT_EQ(ask(one, 4), QByteArray(1, '\0') + "REC-2");
    EXPECT_EQ(ask(one, 4), Bytes({0}));
    EXPECT_EQ(ask(one, 5), QByteArray(1, '\0') + "REC-2");  // the last one again
    EXPECT_EQ(ask(two, 4), QByteArray(1, '\0') + "REC-1");  // its own cursor
    FeedBilling(a, "REC-3");
    EXPECT_EQ(ask(one, 4), QByteArray(1, '\0') + "REC-3");
    EXPECT_EQ(a.SentToPbx(), sent);

    // 205 more: the list keeps the newest 201, and a cursor below the
    // oldest kept goes on there.
    for (int i = 4; i <= 208; ++i) {
        FeedBilling(a, "REC-" + QByteArray::number(i));
    }
    ASSERT_EQ(a.form->Billing().BillingBase, 7);
    EXPECT_EQ(ask(two, 4), QByteArray(1, '\0') + "REC-8");
    EXPECT_EQ(ask(two, 4), QByteArray(1, '\0') + "REC-9");
}

TEST_F(Gateway, BillingRequestGoesToThePbxWhileTheDownloadIsOff)
{
    GatewayAgent a("SendUct=1\nReadUct=0\n");
    a.StartUp();
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    c.Send(Bytes({4}));
    ASSERT_EQ(a.NextToPbx(), Bytes({4}));
    a.ReplyToLast(QByteArray(1, '\0') + "FROM-PBX");
    EXPECT_EQ(c.Receive(), QByteArray(1, '\0') + "FROM-PBX");
}

TEST_F(Gateway, ClientPauseEndsAfterMaxTickWithoutErrorAndALateReplyIsRelayed)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    c.Send(Bytes({0, 7, 1}));
    ASSERT_EQ(a.NextToPbx(), Bytes({0, 7, 1}));
    ASSERT_EQ(a.Conv().TickState(), TConversation::AwaitClient);
    a.Tick(2);
    EXPECT_EQ(a.Conv().TickState(), TConversation::AwaitClient);
    a.Tick();  // MaxTick is 3 here
    EXPECT_EQ(a.Conv().TickState(), TConversation::Idle);
    EXPECT_EQ(a.Conv().ErrorCount(), 0);
    EXPECT_TRUE(c.Silent(50));
    a.ReplyToLast(Bytes({0, 7, 1, 42}));
    EXPECT_EQ(c.Receive(), Bytes({0, 7, 1, 42}));
}

TEST_F(Gateway, OnlyTheNewestWaitingRequestOfAConnectionIsSent)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient busy, c;
    ASSERT_TRUE(busy.Connect(a.Port()));
    ASSERT_TRUE(c.Connect(a.Port()));
    busy.Send(Bytes({0, 7, 0}));
    ASSERT_EQ(a.NextToPbx(), Bytes({0, 7, 0}));
    c.Send(Bytes({0, 8, 0}));
    Pump(20);
    c.Send(Bytes({0, 8, 1}));
    Pump(20);
    EXPECT_EQ(a.Conv().ClientQueue().Count(), 1);
    a.ReplyToLast(Bytes({0, 7, 0, 1}));
    EXPECT_EQ(busy.Receive(), Bytes({0, 7, 0, 1}));
    a.Tick();
    EXPECT_EQ(a.NextToPbx(), Bytes({0, 8, 1}));
    a.ReplyToLast(Bytes({0, 8, 1, 2}));
    EXPECT_EQ(c.Receive(), Bytes({0, 8, 1, 2}));
}

// The system hands a closed connection's descriptor to the next one; the
// replies meant for the first must never reach the second.
TEST_F(Gateway, ClientGoneBeforeItsReplyGetsNothingAndItsSuccessorNeither)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient busy;
    ASSERT_TRUE(busy.Connect(a.Port()));
    TcpClient gone;
    ASSERT_TRUE(gone.Connect(a.Port()));
    const int32_t handle = LastHandle(a, gone);
    ASSERT_GE(handle, 0);

    // One request of the closing client is with the PBX, one more waits.
    gone.Send(Bytes({0, 5, 3}));
    ASSERT_EQ(a.NextToPbx(), Bytes({0, 5, 3}));
    const uint8_t goneSeq = a.LastSeq();
    busy.Send(Bytes({0, 7, 0}));
    Pump(20);
    gone.Send(Bytes({0, 8, 0}));
    Pump(20);
    ASSERT_EQ(a.Conv().ClientQueue().Count(), 2);
    gone.Close();
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));

    TcpClient next;
    ASSERT_TRUE(next.Connect(a.Port()));
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 2; }));
    ASSERT_NE(a.Gateway().FindClient(handle), nullptr) << "the descriptor was not handed out again";
    next.Send(Bytes({0, 9, 0}));
    Pump(20);
    ASSERT_EQ(a.Conv().ClientQueue().Count(), 2);  // the gone client's waiting request was dropped
    EXPECT_FALSE(a.Conv().ClientQueue().Contains(-1));

    a.pbx.Reply(goneSeq, Bytes({0, 5, 3, 0x55}));
    Pump(30);
    EXPECT_TRUE(next.Silent(50));
    // The cache was filled all the same.
    next.Send(Bytes({0, 5, 3}));
    EXPECT_EQ(next.Receive(), Bytes({0, 5, 3, 0x55}));

    // The waiting requests go out in order; the gone client's waiting
    // request never reaches the line.
    const QByteArray order[][2] = {{Bytes({0, 7, 0}), Bytes({0, 7, 0, 1})}, {Bytes({0, 9, 0}), Bytes({0, 9, 0, 3})}};
    for (const auto& step : order) {
        a.Tick();
        ASSERT_EQ(a.NextToPbx(), step[0]);
        a.ReplyToLast(step[1]);
    }
    a.Tick(4);
    EXPECT_TRUE(a.NextToPbx(100).isEmpty());
    EXPECT_EQ(busy.Receive(), order[0][1]);
    EXPECT_EQ(next.Receive(), order[1][1]);
    EXPECT_TRUE(next.Silent(30));
}

TEST_F(Gateway, OversizeReadIsRefusedAndTheConnectionStaysUsable)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    const int sent = a.SentToPbx();
    for (int size : {257, 700}) {
        QByteArray big(size, '\x01');
        big[0] = 0;
        big[1] = 5;
        c.Send(big);
        EXPECT_TRUE(c.Silent(30));
        EXPECT_EQ(a.SentToPbx(), sent);  // no part of it went on
    }
    // The first refusal is logged; the second, within the minute, counted.
    EXPECT_EQ(a.LogLines().filter(QStringLiteral("Request of 257 bytes from 127.0.0.1:")).size(), 1);
    EXPECT_EQ(a.LogLines().filter(QStringLiteral("bytes from 127.0.0.1:")).size(), 1);
    EXPECT_EQ(a.Gateway().ClientCount(), 1);
    // A request of exactly 256 bytes is a request.
    QByteArray full(256, '\x02');
    full[0] = 0;
    full[1] = 5;
    c.Send(full);
    EXPECT_EQ(a.NextToPbx(), full);
    a.ReplyToLast(Bytes({0, 5, 2}));
    EXPECT_EQ(c.Receive(), Bytes({0, 5, 2}));
}

// A client streaming megabytes is told of in the log once, and the count
// of what else it sent follows when it leaves (or a minute later), instead
// of one line per read.
TEST_F(Gateway, OversizeFloodIsLoggedOnceWithItsCount)
{
    GatewayAgent a;
    a.StartUp();
    TcpClient flood, other;
    ASSERT_TRUE(flood.Connect(a.Port()));
    ASSERT_TRUE(other.Connect(a.Port()));
    const QByteArray megabyte(1 << 20, '\x01');
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(flood.Send(megabyte));
        Pump(5);
    }
    QByteArray big(300, '\x01');
    ASSERT_TRUE(other.Send(big));  // another connection is told of on its own
    ASSERT_TRUE(PumpUntil([&]() { return a.LogLines().filter("refused: a request holds").size() == 2; }));
    Pump(100);
    EXPECT_EQ(a.LogLines().filter("refused: a request holds").size(), 2);
    flood.Close();
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));
    const QStringList summary = a.LogLines().filter(QRegularExpression(" more requests from 127\\.0\\.0\\.1:"));
    ASSERT_EQ(summary.size(), 1);
    // Every read of the eight megabytes but the first, counted.
    const int counted = QRegularExpression("(\\d+) more requests").match(summary.at(0)).captured(1).toInt();
    EXPECT_GT(counted, 8);
    EXPECT_EQ(a.SentToPbx(), 3);
}

TEST_F(Gateway, AThousandConnectionsEachGetTheirAnswer)
{
    ManualClock clock(T0);
    GatewayAgent a;
    a.StartUp();
    TcpClient first;
    ASSERT_TRUE(first.Connect(a.Port()));
    const QByteArray request = Bytes({0, 5, 3}), reply = Bytes({0, 5, 3, 0x77});
    first.Send(request);
    ASSERT_EQ(a.NextToPbx(), request);
    a.ReplyToLast(reply);
    ASSERT_EQ(first.Receive(), reply);

    constexpr int Clients = 1000;
    QElapsedTimer t;
    t.start();
    std::vector<TcpClient> clients(Clients);
    for (TcpClient& c : clients)
        ASSERT_TRUE(c.Start(a.Port()));
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == Clients + 1; }, 20000))
        << a.Gateway().ClientCount() << " connected";
    const qint64 connectMs = t.restart();
    for (TcpClient& c : clients)
        ASSERT_TRUE(c.Send(request));
    int answered = 0;
    PumpUntil(
        [&]() {
            answered = 0;
            for (TcpClient& c : clients) {
                c.Poll();
                answered += c.HasReply() ? 1 : 0;
            }
            return answered == Clients;
        },
        20000);
    EXPECT_EQ(answered, Clients);
    for (TcpClient& c : clients)
        EXPECT_EQ(c.Receive(0), reply);
    std::printf("[ info ] %d connections in %lld ms, answered in %lld ms\n", Clients, connectMs, t.elapsed());
    clients.clear();
    EXPECT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }, 20000));
}

// Runs only in a child process with few descriptors (the next test).
TEST_F(Gateway, DISABLED_OutOfDescriptorsChild)
{
    const rlimit few{64, 64};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    GatewayAgent a;
    a.StartUp();
    // Clients until this process has no descriptor left for another one,
    // and none for the agent to accept them with.
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_unique<TcpClient>();
        if (!c->Start(a.Port()))
            break;
        clients.push_back(std::move(c));
    }
    ASSERT_TRUE(PumpUntil([&]() { return !a.LogLines().filter("TCP/IP connection not accepted").isEmpty(); }));
    const int waiting = static_cast<int>(clients.size()) - a.Gateway().ClientCount();
    ASSERT_GT(waiting, 1);
    // One leaves at a time: each frees a descriptor for one waiting
    // connection, and the next accept fails again. That is still the same
    // shortage, reported once.
    const int servedBefore = a.Gateway().ClientCount();
    for (int i = 0; i < 3; ++i) {
        clients.erase(clients.begin());
        Pump(400);  // the accept it allows, and more failed attempts
    }
    EXPECT_GT(a.Gateway().ClientCount(), servedBefore);
    EXPECT_EQ(a.LogLines().filter("TCP/IP connection not accepted").size(), 1);
    // Two thirds leave, which frees a descriptor for each connection still
    // waiting; those are taken in and served.
    clients.erase(clients.begin(), clients.begin() + static_cast<long>(clients.size() * 2 / 3));
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == static_cast<int>(clients.size()); }, 10000))
        << a.Gateway().ClientCount() << " of " << clients.size();
    for (auto& c : clients)
        ASSERT_TRUE(c->Send(Bytes({4})));
    for (auto& c : clients)
        EXPECT_EQ(c->Receive(), Bytes({0}));
}

TEST_F(Gateway, AcceptsAgainAfterRunningOutOfDescriptors)
{
#ifdef __SANITIZE_ADDRESS__
    // Without a free descriptor the sanitizers' own checks fail (they need
    // a pipe to probe memory, and the failed accept reaches the server as a
    // passing error): what is tested here cannot run under them.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=Gateway.DISABLED_OutOfDescriptorsChild", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
