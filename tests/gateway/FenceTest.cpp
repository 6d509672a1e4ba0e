/*
 * Tests the gateway's admission rules: the IPBind listening address, the IPAllow list of addresses
 * and networks, the MaxClients cap, the ClientIdleTimeout and the keep-alive settings on accepted
 * sockets. Each test builds a GatewayAgent from configuration lines and connects TcpClients, some
 * from a chosen local address. It then checks what the client sees (served, or closed by the peer)
 * and which error lines the agent logs. Served sends command 4, so a passing exchange proves a
 * connection was accepted without any traffic to the PBX.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "GatewayFixture.h"
#include "agent/gateway/ClientSocket.h"
#include "tests/support/CoreApplication.h"

using namespace varno;
using namespace varno::test;

namespace {

class Fence : public ::testing::Test {
protected:
    // Pump and PumpUntil drive the Qt event loop, which needs an application object before any
    // agent is built.
    static void SetUpTestSuite() { EnsureCoreApplication(); }
};

// A request the agent answers itself (no billing passed on: no record).
bool Served(TcpClient& client) { return client.Send(Bytes({4})) && client.Receive() == Bytes({0}); }

TEST_F(Fence, IPBindListensOnThatAddressOnly)
{
    {
        GatewayAgent a("IPBind=127.0.0.2");
        ASSERT_NE(a.Port(), 0);
        TcpClient there, elsewhere;
        ASSERT_TRUE(there.Connect(a.Port(), "127.0.0.2"));
        EXPECT_TRUE(Served(there));
        EXPECT_FALSE(elsewhere.Connect(a.Port(), "127.0.0.1"));
    }
    {
        GatewayAgent a("IPBind=::1");
        ASSERT_NE(a.Port(), 0);
        TcpClient v6, v4;
        ASSERT_TRUE(v6.Connect(a.Port(), "::1"));
        EXPECT_TRUE(Served(v6));
        // A listener bound to ::1 takes no IPv4 loopback connection.
        EXPECT_FALSE(v4.Connect(a.Port(), "127.0.0.1"));
    }
    {
        // A typing error opens no server and says why.
        GatewayAgent a("IPBind=127.0.0.256");
        // A Port of 0 means no server is listening.
        EXPECT_EQ(a.Port(), 0);
        EXPECT_EQ(a.CountLog("!Err", "IPBind \"127.0.0.256\" is not an IPv4 or IPv6 address"), 1);
    }
}

TEST_F(Fence, IPAllowLetsInOnlyItsAddressesAndNetworks)
{
    GatewayAgent a("IPAllow=127.0.0.1, 10.0.0.0/8 no.such.host ::1");
    ASSERT_NE(a.Port(), 0);
    EXPECT_EQ(a.CountLog("!Err", "IPAllow entry \"no.such.host\" is neither an address nor a network; left out"), 1);

    TcpClient allowed, v6;
    // The third argument binds the client's source address, which is the address the agent checks
    // against IPAllow.
    ASSERT_TRUE(allowed.Connect(a.Port(), "127.0.0.1", "127.0.0.1"));
    EXPECT_TRUE(Served(allowed));
    ASSERT_TRUE(v6.Connect(a.Port(), "::1"));
    EXPECT_TRUE(Served(v6));

    // Refused at once, again and again, logged once with its address.
    for (int i = 0; i < 3; ++i) {
        TcpClient refused;
        ASSERT_TRUE(refused.Connect(a.Port(), "127.0.0.1", "127.0.0.2"));
        EXPECT_TRUE(refused.ClosedByPeer());
    }
    EXPECT_EQ(a.CountLog("!Err", "TCP/IP connection from 127.0.0.2 refused: the address is not allowed (IPAllow)"), 1);
    // Only the two allowed connections count as clients; the refused ones never do.
    EXPECT_EQ(a.Gateway().ClientCount(), 2);
    EXPECT_TRUE(Served(allowed));

    // A list without one valid entry lets nobody in.
    GatewayAgent closed("IPAllow=localhost");
    TcpClient nobody;
    ASSERT_TRUE(nobody.Connect(closed.Port(), "127.0.0.1"));
    EXPECT_TRUE(nobody.ClosedByPeer());
    EXPECT_EQ(closed.CountLog("!Err", "IPAllow names no valid address or network: no TCP/IP client is let in"), 1);
}

TEST_F(Fence, MaxClientsClosesTheOneTooManyAndAFreedPlaceIsReused)
{
    GatewayAgent a("MaxClients=2");
    TcpClient one, two;
    ASSERT_TRUE(one.Connect(a.Port()));
    ASSERT_TRUE(two.Connect(a.Port()));
    // Both extra attempts are refused, yet the log line counted below appears only once.
    for (int i = 0; i < 2; ++i) {
        TcpClient third;
        ASSERT_TRUE(third.Connect(a.Port()));
        EXPECT_TRUE(third.ClosedByPeer());
    }
    EXPECT_EQ(a.LogLines().filter("refused: 2 clients are connected (MaxClients)").size(), 1);
    EXPECT_TRUE(Served(one));
    EXPECT_TRUE(Served(two));

    one.Close();
    // The agent notices the close only while its event loop runs. Reconnecting before the count
    // drops would hit the limit of 2 again.
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));
    TcpClient again;
    ASSERT_TRUE(again.Connect(a.Port()));
    EXPECT_TRUE(Served(again));
    EXPECT_EQ(a.Gateway().ClientCount(), 2);
}

TEST_F(Fence, IdleClientIsClosedWhileAnAskingOneStays)
{
    GatewayAgent a("ClientIdleTimeout=1");
    TcpClient idle, busy;
    ASSERT_TRUE(idle.Connect(a.Port()));
    ASSERT_TRUE(busy.Connect(a.Port()));
    // The busy one asks every 300 ms for 2.4 s; the idle one says nothing.
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Served(busy));
        Pump(300);
    }
    // A timeout of 1 is one second; 8 rounds of 300 ms, about 2.4 s, exceed it for the idle
    // client. With ms 0, ClosedByPeer checks just once, without waiting.
    EXPECT_TRUE(idle.ClosedByPeer(0));
    EXPECT_FALSE(busy.ClosedByPeer(0));
    EXPECT_EQ(a.Gateway().ClientCount(), 1);
    EXPECT_EQ(a.LogLines().filter("closed: no request for 1 s (ClientIdleTimeout)").size(), 1);
}

TEST_F(Fence, EveryConnectionHasKeepAlive)
{
    GatewayAgent a;
    TcpClient c;
    ASSERT_TRUE(c.Connect(a.Port()));
    ASSERT_TRUE(PumpUntil([&]() { return a.Gateway().ClientCount() == 1; }));
    int handle = -1;
    // FindClient takes a socket descriptor, and the agent runs in this process, so the first 1024
    // descriptors are scanned for the one the gateway holds.
    for (int fd = 0; fd < 1024 && handle < 0; ++fd)
        if (a.Gateway().FindClient(fd))
            handle = fd;
    ASSERT_GE(handle, 0);
    auto option = [handle](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        // A failed query yields -1, which fails the checks below.
        return getsockopt(handle, level, name, &value, &length) == 0 ? value : -1;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // A vanished peer is found within three minutes, not the system's two hours.
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE), interval = option(IPPROTO_TCP, TCP_KEEPINTVL),
              probes = option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    // The longest time to detect a dead peer is the idle time plus interval times probes; for
    // example 60 + 10 × 6 = 120 s, within 180.
    EXPECT_LE(idle + interval * probes, 180);
}

}  // namespace
