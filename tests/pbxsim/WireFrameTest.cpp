#include "tools/pbxsim/WireFrame.h"
#include "agent/serial/CommPax.h"
#include "platform/serial/PtyPair.h"
#include "tests/pbxsim/SimFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace varno::pbxsim {
namespace {

// What arrives at the slave within ms, or as soon as `want` bytes are there.
Bytes ReadSlave(int fd, size_t want, int ms)
{
    Bytes got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            break;
        uint8_t buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// The frames the faults break are built apart from the packet component:
// they must be byte for byte what it writes, stuffing included, or a cut
// would end somewhere else than its length says.
TEST(PbxsimWireFrameTest, FramesAreThoseThePacketComponentWrites)
{
    PtyPair line;
    const int slave = ::open(line.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    TCommPax port;
    port.OpenFd(line.MasterFd(), false);

    const struct {
        uint8_t sequence;
        Bytes payload;
    } cases[] = {
        {1, Join({0}, Text("call one"))},
        {0xEE, {0xEE, 0x23, 0xEE, 0xE0}},  // stuffed sequence number and payload
        {5, Bytes(0xED, 'A')},             // a length of 0xEE, stuffed too
        {0, {}},
    };
    for (const auto& c : cases) {
        const Bytes frame = WireFrame(c.sequence, c.payload, false);
        port.WritePacket(c.sequence, c.payload.data(), int(c.payload.size()));
        EXPECT_EQ(ReadSlave(slave, frame.size() + 1, 100), frame) << "sequence " << int(c.sequence);

        TPacketReceiver receiver;
        receiver.MaxPacketSize = 512;
        int packets = 0;
        for (const uint8_t b : frame)
            if (receiver.Step(b) == TPacketReceiver::TStep::Packet) {
                ++packets;
                EXPECT_EQ(Bytes(receiver.RxBuffer, receiver.RxBuffer + receiver.RxLength),
                          Join({c.sequence}, c.payload));
            }
        EXPECT_EQ(packets, 1);

        const Bytes broken = WireFrame(c.sequence, c.payload, true);
        int brokenPackets = 0;
        for (const uint8_t b : broken)
            brokenPackets += receiver.Step(b) == TPacketReceiver::TStep::Packet;
        EXPECT_EQ(brokenPackets, 0) << "a wrong CRC is dropped";
        EXPECT_EQ(receiver.ReceiveState, TReceiveState::Idle) << "the broken frame ends where the good one would";
    }
    port.Close();
    ::close(slave);
}

}  // namespace
}  // namespace varno::pbxsim
