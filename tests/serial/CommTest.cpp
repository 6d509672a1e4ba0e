// The serial component over real pseudo-terminals.
#include "platform/serial/Comm.h"
#include "platform/serial/ArbitraryRate.h"
#include "tests/serial/SerialTestSupport.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace varno::test {
namespace {

// COMn maps to /dev/ttyS(n-1) in any letter case, so COM10 becomes ttyS9. COM0 has no such mapping
// and is only prefixed with /dev/, like any other bare name, and a full path is kept as it is.
TEST(SerialCommDevicePath, MapsComNamesAndKeepsPaths)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"COM1", "/dev/ttyS0"},       {"Com2", "/dev/ttyS1"},      {"com10", "/dev/ttyS9"},
        {"/dev/pts/7", "/dev/pts/7"}, {"ttyUSB0", "/dev/ttyUSB0"}, {"COM0", "/dev/COM0"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(TComm::DevicePath(name), path) << name.toStdString();
}

// One row per combination: the port's enum settings, the termios speed constant expected for both
// directions, and the CSTOPB and parity flags expected.
struct TLineCase {
    TBaudRate rate;
    speed_t speed;
    TDataBits data;
    TStopBits stop;
    bool cstopb;
    TParity parity;
    tcflag_t parityFlags;
};

TEST(SerialCommLine, OpenAppliesTheSettingsToTheLine)
{
    // Mark parity expects PARENB|PARODD|CMSPAR and space parity expects PARENB|CMSPAR. 1.5 stop
    // bits expect CSTOPB, the same as 2.
    const std::vector<TLineCase> cases = {
        {TBaudRate::br19200, B19200, TDataBits::da8, TStopBits::sb10, false, TParity::paNone, 0},
        {TBaudRate::br57600, B57600, TDataBits::da7, TStopBits::sb20, true, TParity::paEven, PARENB},
        {TBaudRate::br9600, B9600, TDataBits::da5, TStopBits::sb15, true, TParity::paOdd, PARENB | PARODD},
        {TBaudRate::br115200, B115200, TDataBits::da6, TStopBits::sb10, false, TParity::paMark,
         PARENB | PARODD | CMSPAR},
        {TBaudRate::br110, B110, TDataBits::da8, TStopBits::sb10, false, TParity::paSpace, PARENB | CMSPAR},
    };
    // Each case opens a fresh port on its own pseudo-terminal and reads termios back through the
    // open handle.
    for (const auto& c : cases) {
        TPtyPeer peer;
        TComm port;
        port.SetDeviceName(peer.SlavePath());
        port.SetBaudRate(c.rate);
        port.SetDataBits(c.data);
        port.SetStopBits(c.stop);
        port.SetParity(c.parity);
        port.Open();
        termios tio{};
        ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
        const int rate = BaudRateValue(c.rate);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed) << rate;
        EXPECT_EQ(::cfgetispeed(&tio), c.speed) << rate;
        // A pseudo-terminal always runs 8 bits without a parity bit (its
        // driver resets CSIZE and PARENB); the rest of the settings stands.
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.cstopb) << rate;
        // Only PARODD and CMSPAR are compared, because PARENB is reset by the pseudo-terminal.
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityFlags & (PARODD | CMSPAR)) << rate;
        // Every open must leave hardware flow control off and the line in raw mode, with no
        // canonical input and no echo.
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u) << rate;
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << rate;
    }
}

// The rates without a termios constant run through the arbitrary-rate
// interface, at open and as a change of an open line.
TEST(SerialCommLine, RatesWithoutASpeedConstantOpenThroughTheArbitraryRateInterface)
{
    // These four rates have no B constant; ReadLineRate reads the rate actually set on the
    // descriptor.
    for (const TBaudRate rate : {TBaudRate::br14400, TBaudRate::br56000, TBaudRate::br128000, TBaudRate::br256000}) {
        const int value = BaudRateValue(rate);
        TPtyPeer peer;
        TComm port;
        port.SetDeviceName(peer.SlavePath());
        port.SetBaudRate(rate);
        port.SetStopBits(TStopBits::sb20);
        ASSERT_NO_THROW(port.Open()) << value;
        EXPECT_EQ(ReadLineRate(port.Handle()), static_cast<unsigned>(value));
        termios tio{};
        ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
        EXPECT_NE(tio.c_cflag & CSTOPB, 0u) << value;  // the rest of the settings stands
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << value;
        // And back to a standard rate, and on to another arbitrary one.
        port.SetBaudRate(TBaudRate::br9600);
        EXPECT_EQ(ReadLineRate(port.Handle()), 9600u);
        port.SetBaudRate(rate);
        EXPECT_EQ(ReadLineRate(port.Handle()), static_cast<unsigned>(value));
    }
}

// A closed port stores any setting and reports it back. Open then fails when the line refuses 4
// data bits (error 22), and the port is left not enabled.
TEST(SerialCommLine, SettingsOfAClosedPortAreKeptAndTheLineCannotDoSomeOfThem)
{
    TPtyPeer peer;
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    port.SetDataBits(TDataBits::da4);
    EXPECT_EQ(port.DataBits(), TDataBits::da4);
    try {
        port.Open();
        ADD_FAILURE() << "opened with 4 data bits";
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Message(), "Error updating DataControlBlock (Error: 22) ");
        EXPECT_FALSE(e.Detail().isEmpty());
    }
    EXPECT_FALSE(port.Enabled());
}

// On an open port, a setting the line refuses throws and the stored value stays at the default of
// 8 data bits. Later changes still apply. Naming a different device while open throws, but naming
// the same device is accepted.
TEST(SerialCommLine, ARefusedChangeOfAnOpenPortLeavesTheLineAsItWas)
{
    TPtyPeer peer;
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    port.SetBaudRate(TBaudRate::br19200);
    port.Open();
    EXPECT_THROW(port.SetDataBits(TDataBits::da4), ECommError);
    EXPECT_EQ(port.DataBits(), TDataBits::da8);
    port.SetBaudRate(TBaudRate::br38400);
    termios tio{};
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_THROW(port.SetDeviceName("/dev/null"), ECommError);
    port.SetDeviceName(peer.SlavePath());  // the same device is no change
}

// Messages have the form "text (Error: errno) " with a trailing blank, and what() returns the same
// text. A missing path gives errno 2, and a plain file gives 25 because it is not a terminal.
TEST(SerialCommOpen, ReportsWhyTheDeviceDidNotOpen)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath("notaline");
    ::close(::open(plainFile.toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0600));
    const std::vector<std::pair<QString, QString>> cases = {
        {dir.filePath("missing"), "Error accessing specified device (Error: 2) "},
        {plainFile, "Error accessing specified device (Error: 25) "},
    };
    for (const auto& [device, message] : cases) {
        TComm port;
        port.SetDeviceName(device);
        try {
            port.Open();
            ADD_FAILURE() << device.toStdString();
        } catch (const ECommError& e) {
            EXPECT_EQ(e.Message(), message);
            EXPECT_STREQ(e.what(), message.toStdString().c_str());
        }
        EXPECT_FALSE(port.Enabled());
    }
}

// A second Open on the same object and an Open of the same line from another object both fail with
// EBUSY. Text() gives the message without the error suffix.
TEST(SerialCommOpen, ALineInUseIsRefused)
{
    TPtyPeer peer;
    TComm first;
    first.SetDeviceName(peer.SlavePath());
    first.Open();
    try {
        first.Open();
        ADD_FAILURE();
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port already assigned (open) (Error: %1) ").arg(EBUSY));
    }
    TComm second;
    second.SetDeviceName(peer.SlavePath());
    try {
        second.Open();
        ADD_FAILURE();
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Text(), "Port already assigned (open)");
    }
    first.Close();
    second.Open();  // free again
    EXPECT_TRUE(second.Enabled());
}

// With MonitorRxChar off, the test polls InQueCount instead of relying on events. Read returns 0
// at once when nothing waits, and reading 3 of 5 bytes leaves 4 and 5, so buffer[1] is 5. The
// flush count is taken after Open so that PurgeOut must add at least one flush of its own.
TEST(SerialCommIo, ReadsWhatWaitsWithoutWaitingAndPurges)
{
    TPtyPeer peer(true);
    TComm port;
    port.MonitorRxChar = false;
    port.SetDeviceName(peer.SlavePath());
    port.Open();
    const int flushesAfterOpen = peer.FlushWrites();

    std::uint8_t buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
    peer.Write({1, 2, 3, 4, 5});
    ASSERT_TRUE(PumpUntil([&] { return port.InQueCount() == 5; }));
    EXPECT_EQ(port.Read(buffer, 3), 3);
    EXPECT_EQ(port.InQueCount(), 2);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 2);
    EXPECT_EQ(buffer[1], 5);

    EXPECT_EQ(port.Write("abc", 3), 3);
    EXPECT_EQ(peer.ReadCount(3), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(port.PurgeOut());
    EXPECT_GT(peer.FlushWrites(), flushesAfterOpen);
    // A pseudo-terminal has no DTR; that is no error.
    EXPECT_FALSE(port.SetDTRState(true));
    EXPECT_TRUE(port.Enabled());
}

// 1 MiB to a peer that never reads fills the line, so Write returns the partial count once the 200
// ms WriteTimeout runs out instead of blocking or throwing.
TEST(SerialCommIo, AWriteThatFindsNoRoomGivesUpAfterTheTimeOut)
{
    TPtyPeer peer;  // never reads
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    port.WriteTimeout = 200;
    port.Open();
    const Bytes lots(1 << 20, 0x55);
    const int written = port.Write(lots.data(), static_cast<int>(lots.size()));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(lots.size()));
}

// Writing on a port that was never opened throws. After the master side closes, the write fails
// with EIO and raises an ECommError.
TEST(SerialCommIo, AWriteTheSystemRefusesRaisesWriteError)
{
    TComm closed;
    EXPECT_THROW(closed.Write("x", 1), ECommError);

    TPtyPeer peer(false, false);
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    port.Open();
    peer.Pair().CloseMaster();
    try {
        port.Write("x", 1);
        ADD_FAILURE();
    } catch (const ECommError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Write error (Error: %1) ").arg(EIO));
    }
}

// The handler gets the port itself and the count of waiting bytes, and reads exactly that many.
TEST(SerialCommEvents, ArrivingBytesRaiseOnRxCharWithTheWaitingCount)
{
    TPtyPeer peer;
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    Bytes got;
    std::vector<int> counts;
    port.OnRxChar = [&](TComm* sender, int count) {
        EXPECT_EQ(sender, &port);
        counts.push_back(count);
        std::uint8_t buffer[64];
        const int n = port.Read(buffer, count);
        got.insert(got.end(), buffer, buffer + n);
    };
    port.Open();
    peer.Write({9, 8, 7});
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (Bytes{9, 8, 7}));
    ASSERT_FALSE(counts.empty());
    EXPECT_GE(counts[0], 1);
}

// A handler that runs an event loop of its own (a message box) is not
// entered again by bytes that arrive meanwhile; they come after it returns.
TEST(SerialCommEvents, AHandlerIsNotReenteredFromANestedEventLoop)
{
    // The first call writes a second byte and spins a nested event loop for 50 ms. A deepest depth
    // of 1 shows the handler was not re-entered, and a total of 2 shows the second byte was still
    // delivered after the handler returned.
    TPtyPeer peer;
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    size_t total = 0;
    port.OnRxChar = [&](TComm*, int count) {
        ++calls;
        deepest = std::max(deepest, ++depth);
        std::uint8_t buffer[64];
        total += static_cast<size_t>(port.Read(buffer, std::min(count, 64)));
        if (calls == 1) {
            peer.Write({2});
            QEventLoop nested;
            QTimer::singleShot(50, &nested, &QEventLoop::quit);
            nested.exec();
        }
        --depth;
    };
    port.Open();
    peer.Write({1});
    ASSERT_TRUE(PumpUntil([&] { return total == 2; }));
    EXPECT_EQ(deepest, 1);
}

// When the master is closed, the read fails. OnCommError fires exactly once, at most one receive
// event runs, and the port stays enabled until Close is called explicitly.
TEST(SerialCommEvents, AHungUpLineIsReportedOnceAndNotWatchedFurther)
{
    TPtyPeer peer(false, false);
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    int rxEvents = 0;
    std::vector<QString> errors;
    port.OnRxChar = [&](TComm*, int count) {
        ++rxEvents;
        std::uint8_t buffer[64];
        port.Read(buffer, std::min(count, 64));
    };
    port.OnCommError = [&](TComm*, const QString& message) { errors.push_back(message); };
    port.Open();
    peer.Pair().CloseMaster();
    Pump(200);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Read error (Error: ")) << errors[0].toStdString();
    EXPECT_LE(rxEvents, 1);
    EXPECT_TRUE(port.Enabled());
    port.Close();
}

// Closing inside the handler is allowed. The first call reopens so the second byte arrives, and
// the second call closes for good, so byte 3 raises no further call.
TEST(SerialCommEvents, TheHandlerMayCloseAndReopenThePort)
{
    TPtyPeer peer;
    TComm port;
    port.SetDeviceName(peer.SlavePath());
    int calls = 0;
    port.OnRxChar = [&](TComm*, int count) {
        ++calls;
        std::uint8_t buffer[64];
        port.Read(buffer, std::min(count, 64));
        port.Close();
        if (calls == 1)
            port.Open();
    };
    port.Open();
    peer.Write({1});
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    peer.Write({2});
    ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
    EXPECT_FALSE(port.Enabled());
    peer.Write({3});
    Pump(30);
    EXPECT_EQ(calls, 2);
}

// The agent port runs on the slave while the far port adopts the master descriptor. With ownership
// false, Close leaves the descriptor open. After ReleaseMaster hands the descriptor over,
// ownership true makes Close shut it. A descriptor of -1 is refused with ECommError.
TEST(SerialCommAdopt, APortRunsOnAnAdoptedMasterDescriptor)
{
    PtyPair pair;
    TComm agent;
    agent.SetDeviceName(pair.SlavePath());
    agent.Open();

    TComm far;
    Bytes got;
    far.OnRxChar = [&](TComm*, int count) {
        std::uint8_t buffer[64];
        const int n = far.Read(buffer, std::min(count, 64));
        got.insert(got.end(), buffer, buffer + n);
    };
    far.OpenFd(pair.MasterFd(), false);
    EXPECT_TRUE(far.Enabled());
    agent.Write("hi", 2);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (Bytes{'h', 'i'}));
    far.Close();
    EXPECT_NE(::fcntl(pair.MasterFd(), F_GETFD), -1);  // not ours to close

    EXPECT_THROW(far.OpenFd(-1, false), ECommError);
    const int master = pair.ReleaseMaster();
    far.OpenFd(master, true);
    far.Close();
    EXPECT_EQ(::fcntl(master, F_GETFD), -1);
}

}  // namespace
}  // namespace varno::test
