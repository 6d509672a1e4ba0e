#include <gtest/gtest.h>

#include <QRegularExpression>
#include <vector>

#include "GatewayFixture.h"
#include "agent/nls/TextIds.h"
#include "tests/support/CoreApplication.h"

using namespace varno;
using namespace varno::test;

namespace {

class Forwarding : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApplication(); }
};

// Clients forwarding into a PBX that does not answer wait in their own
// queue, up to its limit: the agent's start-up requests go out first once
// the PBX answers again.
TEST_F(Forwarding, ClientsNeverCrowdOutTheAgentsOwnRequests)
{
    GatewayAgent a({}, "TCP/IP_In=1");  // MaxTick 3, MaxError 3, MaxErrorTick 5
    a.Tick();
    ASSERT_EQ(a.NextToPbx(), Bytes({13}));  // C; the PBX stays silent

    constexpr int Clients = 150;
    std::vector<TcpClient> clients(Clients);
    for (int i = 0; i < Clients; ++i) {
        ASSERT_TRUE(clients[i].Connect(a.Port()));
        ASSERT_TRUE(clients[i].Send(Bytes({0, 7, static_cast<uint8_t>(i)})));
    }
    const QRegularExpression received("^<IP:127\\.0\\.0\\.1:\\d+ ");
    ASSERT_TRUE(PumpUntil([&]() { return a.LogLines().filter(received).size() == Clients; }, 10000))
        << a.LogLines().filter(received).size();
    EXPECT_EQ(a.Conv().ClientQueue().Count(), TClientQueue::MaxWaiting);
    EXPECT_EQ(a.Conv().RequestQueue().At(0).Key, "C");
    EXPECT_EQ(a.LogLines().filter("Client requests not queued").size(), 1);

    // Time-outs, the failure, the pause: no client request meanwhile, as
    // the PBX is still to be asked who it is. Then the PBX answers again.
    for (int i = 0; i < 40 && a.CountLog("!Err", a.form->GetText(Txt::LinkFailed)) == 0; ++i)
        a.Tick();
    ASSERT_EQ(a.CountLog("!Err", a.form->GetText(Txt::LinkFailed)), 1);
    for (int i = 0; i < 40 && a.Conv().TickState() == TConversation::ErrorPause; ++i)
        a.Tick();
    for (QByteArray sent = a.NextToPbx(50); !sent.isEmpty(); sent = a.NextToPbx(50))
        EXPECT_EQ(sent, Bytes({13}));
    a.StartUp();  // C, I, V in this order, before any client's request
    EXPECT_EQ(a.CountLog("-OK-", a.form->GetText(Txt::LinkRestored)), 1);

    // Then the clients' requests, in the order they came; a place is free again.
    a.Tick();
    EXPECT_EQ(a.NextToPbx(), Bytes({0, 7, 0}));
    TcpClient late;
    ASSERT_TRUE(late.Connect(a.Port()));
    ASSERT_TRUE(late.Send(Bytes({0, 9, 9})));
    EXPECT_TRUE(PumpUntil([&]() { return a.Conv().ClientQueue().Count() == TClientQueue::MaxWaiting; }));
    EXPECT_EQ(a.LogLines().filter("Client requests not queued").size(), 1);
}

// Fifty clients whose requests the PBX never answers: each holds the line
// for the reply wait, yet the agent's line-state poll, asking again (behind
// a command-14 read) as soon as it has its answer, never waits behind more
// than one of them, and the clients take their turns in the order they came.
TEST_F(Forwarding, SilentClientRequestsNeverHoldUpTheAgentsPoll)
{
    GatewayAgent a;
    a.StartUp();
    constexpr int Clients = 50;
    std::vector<TcpClient> clients(Clients);
    for (int i = 0; i < Clients; ++i) {
        ASSERT_TRUE(clients[i].Connect(a.Port()));
        ASSERT_TRUE(clients[i].Send(Bytes({0, 7, static_cast<uint8_t>(i)})));
        ASSERT_TRUE(PumpUntil([&]() { return a.Conv().ClientQueue().Count() == i; }));
    }
    a.Conv().QueueRequest('A', 0);
    const QByteArray poll = Bytes({0, 22, 0});
    QList<int> clientOrder;
    int polls = 0, clientsSincePoll = 0, mostBetweenPolls = 0;
    for (int tick = 0; tick < 1000 && clientOrder.size() < Clients; ++tick) {
        for (QByteArray sent = a.NextToPbx(5); !sent.isEmpty(); sent = a.NextToPbx(5)) {
            if (sent == poll) {
                ++polls;
                mostBetweenPolls = std::max(mostBetweenPolls, clientsSincePoll);
                clientsSincePoll = 0;
                a.ReplyToLast(Bytes({0, 22, 0}));
                a.Conv().QueueRequest('X', 0);
                a.Conv().QueueRequest('A', 0);
            } else if (sent == Bytes({14})) {
                a.ReplyToLast(Bytes({0, 1, 2, 3}));
            } else {
                ASSERT_EQ(sent.size(), 3);
                clientOrder << static_cast<uint8_t>(sent.at(2));
                ++clientsSincePoll;
            }
        }
        a.Tick();
    }
    ASSERT_EQ(clientOrder.size(), Clients);
    for (int i = 0; i < Clients; ++i)
        EXPECT_EQ(clientOrder.at(i), i);
    EXPECT_LE(mostBetweenPolls, 1);
    EXPECT_GE(polls, Clients - 1);
    EXPECT_EQ(a.Conv().ErrorCount(), 0);
}

// With SendOnReply the next waiting request leaves as soon as the reply to
// the last is in, without waiting for the tick; without it, at the tick.
// Either way only one request is on the line at a time.
TEST_F(Forwarding, SendOnReplySendsTheNextRequestAtOnceOneAtATime)
{
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "SendOnReply=1" : "SendOnReply=0");
        GatewayAgent a({}, {}, atOnce ? "SendOnReply=1" : "");
        a.StartUp();
        TcpClient clients[3];
        for (TcpClient& c : clients)
            ASSERT_TRUE(c.Connect(a.Port()));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(clients[i].Send(Bytes({0, 7, static_cast<uint8_t>(i)})));
            Pump(20);
        }
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !atOnce) {
                EXPECT_TRUE(a.NextToPbx(100).isEmpty());  // not before the tick
                a.Tick();
            }
            ASSERT_EQ(a.NextToPbx(), Bytes({0, 7, static_cast<uint8_t>(i)}));
            Pump(50);
            EXPECT_EQ(a.NextToPbx(0), QByteArray()) << "a second request while one is awaited";
            a.ReplyToLast(Bytes({0, 7, static_cast<uint8_t>(i), 1}));
            EXPECT_EQ(clients[i].Receive(), Bytes({0, 7, static_cast<uint8_t>(i), 1}));
        }
        Pump(50);
        EXPECT_EQ(a.NextToPbx(0), QByteArray());  // nothing waits
    }
}

}  // namespace
