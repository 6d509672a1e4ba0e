// Port settings strings applied to the packet port.
#include "agent/serial/CommPax.h"
#include "platform/serial/ModeString.h"
#include "platform/text/LogText.h"
#include "tests/serial/SerialTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <termios.h>

#include <gtest/gtest.h>

namespace varno::test {
namespace {

// One row: the settings string, whether Set accepts it, the port's fields afterwards, and a
// fragment of the expected problem text.
struct TSettingsCase {
    const char* name;
    QString settings;
    bool applied;
    QString device;
    TBaudRate rate;
    TParity parity;
    TDataBits data;
    TStopBits stop;
    const char* problem;  // nullptr: no problem reported; else a part of it
};

// Every case starts from a port at COM9, 2400 baud, odd parity, 6 data bits,
// 2 stop bits, so that a kept value is told apart from a set one.
const std::vector<TSettingsCase>& SettingsCases()
{
    using enum TBaudRate;
    using enum TParity;
    using enum TDataBits;
    using enum TStopBits;
    // An accepted string still keeps every field it gives no valid value for: an unknown rate
    // (12345 or "fast") leaves 2400, space parity leaves odd, and nine data bits leave six; each
    // of these is reported. "96" is read as 9600, and 14400 is kept although termios has no such
    // speed. A refused string changes nothing, not even the device.
    static const std::vector<TSettingsCase> cases = {
        {"Default", "COM2:19200,N,8,1", true, "COM2", br19200, paNone, da8, sb10, nullptr},
        {"EvenSevenTwo", "COM1:57600,E,7,2", true, "COM1", br57600, paEven, da7, sb20, nullptr},
        {"UnknownRateKeepsRateOnly", "COM2:12345,N,8,1", true, "COM2", br2400, paNone, da8, sb10, "12345"},
        {"SpaceParityKeepsParity", "COM2:19200,S,8,1", true, "COM2", br19200, paOdd, da8, sb10, "space"},
        {"MarkParityAndOneAndAHalf", "COM3:9600,M,5,1.5", true, "COM3", br9600, paMark, da5, sb15, nullptr},
        {"KeyValueForm", "COM2:baud=38400 parity=e data=7 stop=2", true, "COM2", br38400, paEven, da7, sb20, nullptr},
        {"KeyValueWithUnusedKeys", "COM2:baud=19200 to=on xon=off dtr=on", true, "COM2", br19200, paOdd, da6, sb20,
         nullptr},
        {"KeyValueWithUnknownKey", "COM2:BAUD=9600 speed=fast", true, "COM2", br9600, paOdd, da6, sb20, "speed"},
        {"TwoDigitRate", "COM2:96,n,8,1", true, "COM2", br9600, paNone, da8, sb10, nullptr},
        {"RateWithoutTermiosSpeedIsKeptForOpen", "COM2:14400,N,8,1", true, "COM2", br14400, paNone, da8, sb10, nullptr},
        {"PartlyGiven", "COM2:19200,,7", true, "COM2", br19200, paOdd, da7, sb20, nullptr},
        {"Garbage", "COM5:fast,Q,nine,3", true, "COM5", br2400, paOdd, da6, sb20, "fast"},
        {"NineDataBits", "COM2:19200,N,9,1", true, "COM2", br19200, paNone, da6, sb10, "9 data bits"},
        {"EmptyMode", "COM4:", true, "COM4", br2400, paOdd, da6, sb20, nullptr},
        {"NoColon", "COM2 19200,N,8,1", false, "COM9", br2400, paOdd, da6, sb20, "no \":\""},
        // The stable name of a USB adapter: far longer than a COM name.
        {"ByIdPath", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0:19200,N,8,1", true,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0", br19200, paNone, da8, sb10, nullptr},
        {"PathAtTheSystemsLimit", "/" + QString(TPacketComm::DevicePathLimit - 1, 'd') + ":9600,N,8,1", true,
         "/" + QString(TPacketComm::DevicePathLimit - 1, 'd'), br9600, paNone, da8, sb10, nullptr},
        {"PathOverTheSystemsLimit", "/" + QString(TPacketComm::DevicePathLimit, 'd') + ":9600,N,8,1", false, "COM9",
         br2400, paOdd, da6, sb20, "more than the system's limit of"},
        // The limit counts the bytes the system is handed: two for each of these letters.
        {"PathOverTheLimitInBytes", "/" + QString(TPacketComm::DevicePathLimit / 2 + 1, QChar(0x10D)) + ":9600", false,
         "COM9", br2400, paOdd, da6, sb20, "more than the system's limit of"},
        // A name without "/" is looked for in /dev, which counts.
        {"NameOverTheLimitWithDev", QString(TPacketComm::DevicePathLimit - 4, 'd') + ":9600", false, "COM9", br2400,
         paOdd, da6, sb20, "more than the system's limit of"},
        {"NulInTheDevice", QString("/dev/ttyS0") + QChar(0) + "x:9600,N,8,1", false, "COM9", br2400, paOdd, da6, sb20,
         "NUL"},
        {"ModeOfThirtyNine", "COM1:baud=115200  parity=N  data=8  stop=1.5", true, "COM1", br115200, paNone, da8, sb15,
         nullptr},
        {"ModeOfForty", "COM1:baud=115200  parity=N  data=8  stop=1.5 ", false, "COM9", br2400, paOdd, da6, sb20,
         "longer than 39"},
    };
    // Limits traced: "/" plus DevicePathLimit - 1 letters is exactly the limit and is accepted,
    // while one more letter is refused. DevicePathLimit / 2 + 1 letters of two bytes each, after
    // "/", exceed it in bytes. A bare name of DevicePathLimit - 4 letters gains "/dev/" and comes
    // to one byte over. The mode part may hold 39 characters; the trailing space in "ModeOfForty"
    // makes 40.
    return cases;
}

// Makes gtest print only the case name for a failing parameter instead of the whole struct.
void PrintTo(const TSettingsCase& c, std::ostream* os) { *os << c.name; }

class SerialPortSettings : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SerialPortSettings, AppliesWhatTheStringSuppliesAndKeepsTheRest)
{
    const TSettingsCase& c = GetParam();
    // Every field is set to a value no case asks for, so a kept value cannot be mistaken for a set
    // one.
    TCommPax port;
    port.SetDeviceName("COM9");
    port.SetBaudRate(TBaudRate::br2400);
    port.SetParity(TParity::paOdd);
    port.SetDataBits(TDataBits::da6);
    port.SetStopBits(TStopBits::sb20);

    // Seeded with text so that a case with no problem proves Set clears it.
    QString problems = "stale";
    EXPECT_EQ(port.Set(c.settings, &problems), c.applied);
    EXPECT_EQ(port.DeviceName(), c.device);
    EXPECT_EQ(port.BaudRate(), c.rate);
    EXPECT_EQ(port.Parity(), c.parity);
    EXPECT_EQ(port.DataBits(), c.data);
    EXPECT_EQ(port.StopBits(), c.stop);
    if (c.problem) {
        EXPECT_TRUE(problems.contains(c.problem, Qt::CaseInsensitive)) << problems.toStdString();
        // The problem text quotes the settings through Printable cut at QuotedLimit, so the long
        // and NUL cases can be matched the same way.
        EXPECT_TRUE(problems.contains(Printable(c.settings, TPacketComm::QuotedLimit))) << problems.toStdString();
    } else {
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    }
}

// gtest needs test names of letters, digits and underscores only, which each row's name provides.
INSTANTIATE_TEST_SUITE_P(Cases, SerialPortSettings, ::testing::ValuesIn(SettingsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stable by-id name of an adapter, here a link to a pty whose path makes
// the device part 70 characters: the port opens through it and carries
// packets both ways at the rate the string names.
TEST(SerialPortSettingsOnLine, ALongDevicePathOpensAndCarriesPackets)
{
    TPtyPeer line;
    QTemporaryDir dir(QStringLiteral("/tmp/by-id-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0");
    // QTemporaryDir keeps the path length of its template, "/tmp/by-id-XXXXXX" (17 characters),
    // and the name has 44, so 70 - 17 - 1 - 44 = 8 'x' letters pad the device to 70.
    const QString device = dir.path() + "/" + QString(70 - dir.path().size() - 1 - name.size(), 'x') + name;
    ASSERT_EQ(device.size(), 70);
    ASSERT_TRUE(QFile::link(line.SlavePath(), device));

    TCommPax port;
    port.MaxPacketSize = 512;
    std::vector<Bytes> packets;
    // Collects each received packet as a copy of its bytes.
    port.OnRxPacket = [&](TCommPax*, int count, const std::uint8_t* data) { packets.emplace_back(data, data + count); };
    QString problems;
    ASSERT_TRUE(port.Set(device + ":19200,N,8,1", &problems)) << problems.toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    EXPECT_EQ(port.DeviceName(), device);
    port.Open();
    ASSERT_TRUE(port.Enabled());
    termios tio{};
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B19200));

    const Bytes request = {0x00, 0x16, 0xEE};
    // The packet goes out under address 5 and must reach the line framed exactly as Frame(5,
    // request).
    port.WritePacket(5, request.data(), static_cast<int>(request.size()));
    const Bytes onWire = Frame(5, request);
    EXPECT_EQ(line.ReadCount(onWire.size()), onWire);
    line.Write(Frame(5, {0x06, 0xEE}));
    ASSERT_TRUE(PumpUntil([&] { return !packets.empty(); }));
    // The reply arrives with its address 5 as the first byte, ahead of its payload.
    EXPECT_EQ(packets, std::vector<Bytes>{(Bytes{5, 0x06, 0xEE})});
    port.Close();
}

TEST(SerialModeString, ReadsBothFormsAndNamesWhatItDidNotUnderstand)
{
    // Fields are trimmed, the parity letter is upper-cased, stop bits are counted in tenths (2 →
    // 20), and a fifth field "x" is not reported.
    const TModeRecord positional = ParseModeString(" 115200 , o , 8 , 2 , x");
    EXPECT_EQ(positional.Baud, 115200);
    EXPECT_EQ(positional.Parity, QChar('O'));
    EXPECT_EQ(positional.DataBits, 8);
    EXPECT_EQ(positional.StopBitsTenths, 20);
    EXPECT_TRUE(positional.Problems.isEmpty()) << positional.Problems.join(';').toStdString();

    // Keys match in any case, "odsr" is accepted silently, and a key not given, here data, stays
    // unset.
    const TModeRecord keyed = ParseModeString("stop=1.5 Parity=M odsr=off baud=300");
    EXPECT_EQ(keyed.Baud, 300);
    EXPECT_EQ(keyed.Parity, QChar('M'));
    EXPECT_FALSE(keyed.DataBits);
    EXPECT_EQ(keyed.StopBitsTenths, 15);
    EXPECT_TRUE(keyed.Problems.isEmpty());

    // An overflowing rate gives no rate; together with "Z" and "extra" it makes three problems,
    // while the valid parity is still read.
    const TModeRecord bad = ParseModeString("99999999999999999999999,N,8,1,Z,extra");
    EXPECT_FALSE(bad.Baud);
    EXPECT_EQ(bad.Parity, QChar('N'));
    EXPECT_EQ(bad.Problems.size(), 3);

    // An empty value, a key without "=" and a word for stop bits are one problem each.
    const TModeRecord noValue = ParseModeString("baud= data stop=one");
    EXPECT_FALSE(noValue.Baud);
    EXPECT_FALSE(noValue.StopBitsTenths);
    EXPECT_EQ(noValue.Problems.size(), 3);
}

}  // namespace
}  // namespace varno::test
