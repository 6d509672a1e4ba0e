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

// Clients forwarding into a PBX that does not answer fill the queue only up
// to their limit: the agent's own start-up requests keep their place and go
// out first once the PBX answers again.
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
    EXPECT_EQ(a.Conv().RequestQueue().Count(), TConversation::ClientQueueLimit);
    EXPECT_EQ(a.Conv().RequestQueue().At(0).Key, "C");
    EXPECT_EQ(a.LogLines().filter("Client requests not queued").size(), 1);

    // Time-outs, the failure, the pause; then the PBX answers again.
    for (int i = 0; i < 40 && a.CountLog("!Err", a.form->GetText(Txt::LinkFailed)) == 0; ++i)
        a.Tick();
    ASSERT_EQ(a.CountLog("!Err", a.form->GetText(Txt::LinkFailed)), 1);
    for (int i = 0; i < 40 && a.Conv().TickState() == TConversation::ErrorPause; ++i)
        a.Tick();
    while (!a.NextToPbx(50).isEmpty()) {
    }
    a.StartUp();  // C, I, V in this order, before any client's request
    EXPECT_EQ(a.CountLog("-OK-", a.form->GetText(Txt::LinkRestored)), 1);

    // Then the clients' requests, oldest first; a place is free again.
    a.Tick();
    EXPECT_EQ(a.NextToPbx(), Bytes({0, 7, 0}));
    const int waiting = a.Conv().RequestQueue().Count();
    TcpClient late;
    ASSERT_TRUE(late.Connect(a.Port()));
    ASSERT_TRUE(late.Send(Bytes({0, 9, 9})));
    EXPECT_TRUE(PumpUntil([&]() { return a.Conv().RequestQueue().Count() == waiting + 1; }));
    EXPECT_EQ(a.LogLines().filter("Client requests not queued").size(), 1);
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
