// The main window's port commands, with COM1 ... COM3 leading to real
// pseudo-terminals and COM4 to nothing.
#include "agent/serial/PortCommands.h"
#include "tests/serial/SerialTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <termios.h>

namespace varno::test {
namespace {

// Records what the commands ask of the window, in order.
class TRecordingHost : public TPortHost {
public:
    // The host holds a reference to the port so that each recorded ini write and tick change can
    // note whether the port was open at that moment. The fixture declares the port before the
    // host, so the port is built first and outlives it.
    explicit TRecordingHost(TCommPax& port) : port_(port) {}

    // Returned by reference from PortString(), so the commands read and rewrite this string in
    // place; tests set it before a command and check it afterwards.
    QString Port;
    // Starts on; SetTickEnabled overwrites it, and tests read it back to check that a rate change
    // restores the earlier value.
    bool Tick = true;
    // Tests compare the whole list, so both the order and the number of entries matter.
    QStringList Events;

    QString& PortString() override { return Port; }
    void WriteIniString(const QString& section, const QString& key, const QString& value) override
    {
        // The port's state at the moment of the write shows whether the settings were saved before
        // or after the port was reopened.
        Events
            << QStringLiteral("ini %1/%2=%3 (port %4)").arg(section, key, value, port_.Enabled() ? "open" : "closed");
    }
    void ShowStatusText(const QString& text) override { Events << "status " + text; }
    // Tag and text are joined by a space, so anything logged under "!Err" shows up as an event
    // starting with "!Err ".
    void LogLine(const QString& tag, const QString& text) override { Events << tag + " " + text; }
    // Stands in for the language file: text 134 comes back as "text134", which appears in events
    // as "status text134".
    QString GetText(int number) const override { return QStringLiteral("text%1").arg(number); }
    bool TickEnabled() const override { return Tick; }
    void SetTickEnabled(bool enabled) override
    {
        Tick = enabled;
        // Recording the port state tells apart a tick switched off while the port is still open
        // from one restored after the reopen.
        Events << QStringLiteral("tick %1 (port %2)").arg(enabled ? "on" : "off", port_.Enabled() ? "open" : "closed");
    }
    void StopMessageTimers() override { Events << QStringLiteral("timers off"); }
    void RestartConversation() override { Events << QStringLiteral("restart"); }
    void SetBaudChecks(int rate) override { Events << QStringLiteral("checks %1").arg(rate); }

private:
    TCommPax& port_;
};

class SerialPortCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Saved so TearDown can put the process-wide pattern back; otherwise later tests would
        // look for devices in a deleted folder.
        previousPattern = TComm::ComDevicePattern();
        TComm::SetComDevicePattern(dir.filePath("ttyS%1"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(QFile::link(lines[i].SlavePath(), dir.filePath(QStringLiteral("ttyS%1").arg(i))));
        // The first test checks what this sets: device "Com2" and a packet size of 512.
        TPortCommands::PrepareCommPax1(port);
        // The string every test starts from; tests that need another device or mode overwrite it
        // before calling a command.
        host.Port = "COM2:19200,N,8,1";
    }
    void TearDown() override { TComm::SetComDevicePattern(previousPattern); }

    // Which of the three lines the port is on: -1 for none.
    int LineInUse()
    {
        if (!port.Enabled())
            return -1;
        // Sends one byte and tries each pty master in turn, with a read timeout of 100 each; the
        // first line that receives the byte is the one the port is open on.
        port.WriteChar(0x5A, false);
        for (int i = 0; i < 3; ++i) {
            if (!lines[i].ReadCount(1, 100).empty())
                return i;
        }
        return -1;
    }

    QTemporaryDir dir;
    QString previousPattern;
    TPtyPeer lines[3];
    // Declared before host and commands, which are built with references to it.
    TCommPax port;
    TRecordingHost host{port};
    TPortCommands commands{host, port};
};

// A successful open leaves no events, and a second close on a closed port does nothing.
TEST_F(SerialPortCommands, StartUpOpensThePortStringAndShutdownClosesIt)
{
    EXPECT_EQ(port.DeviceName(), "Com2");
    EXPECT_EQ(port.MaxPacketSize, 512);
    const TPortOpenResult opened = commands.OpenPort();
    EXPECT_TRUE(opened.Ok) << opened.Error.toStdString();
    EXPECT_EQ(LineInUse(), 1);
    EXPECT_EQ(port.BaudRate(), TBaudRate::br19200);
    EXPECT_TRUE(host.Events.isEmpty()) << host.Events.join('|').toStdString();
    commands.ClosePort();
    EXPECT_FALSE(port.Enabled());
    commands.ClosePort();  // closed already: nothing happens
}

// COM4 maps to ttyS3, which was never linked, so opening fails with errno 2 (no such file) in the
// error text.
TEST_F(SerialPortCommands, StartUpReportsAPortThatDoesNotOpen)
{
    host.Port = "COM4:19200,N,8,1";
    const TPortOpenResult opened = commands.OpenPort();
    EXPECT_FALSE(opened.Ok);
    EXPECT_TRUE(opened.Error.startsWith("Error accessing specified device (Error: 2) ")) << opened.Error.toStdString();
    EXPECT_FALSE(port.Enabled());
}

TEST_F(SerialPortCommands, APathOverTheSystemsLimitIsLoggedAndThePreviousDeviceOpens)
{
    // "/" plus PATH_MAX letters makes a device of PATH_MAX + 1 bytes, e.g. 4097 where PATH_MAX is
    // 4096; the message gives the limit as PATH_MAX - 1. The string is refused and logged, and the
    // port keeps and opens its previous device.
    host.Port = "/" + QString(PATH_MAX, 'd') + ":19200,N,8,1";
    EXPECT_TRUE(commands.OpenPort().Ok);
    ASSERT_EQ(host.Events.size(), 1);
    EXPECT_TRUE(host.Events[0].startsWith("!Err Port settings \"/ddd")) << host.Events[0].toStdString();
    EXPECT_TRUE(host.Events[0].contains(
        QString("is %1 bytes long, more than the system's limit of %2").arg(PATH_MAX + 1).arg(PATH_MAX - 1)))
        << host.Events[0].toStdString();
    // The path is over 4000 characters, yet the logged message stays under 300 because only the
    // start of it is quoted.
    EXPECT_LT(host.Events[0].size(), 300);  // the path is quoted cut
    EXPECT_EQ(LineInUse(), 1);              // still "Com2"

    // A path within the limit whose one name is longer than the system
    // takes for a name: the system refuses it when the port opens.
    host.Port = dir.filePath(QString(NAME_MAX + 1, 'n')) + ":19200,N,8,1";
    commands.ClosePort();
    const TPortOpenResult opened = commands.OpenPort();
    EXPECT_FALSE(opened.Ok);
    EXPECT_TRUE(opened.Error.startsWith(QString("Error accessing specified device (Error: %1) ").arg(ENAMETOOLONG)))
        << opened.Error.toStdString();
    EXPECT_EQ(host.Events.size(), 1);
}

// COM1 to COM4 map to entries 0 to 3 whatever the letter case. Any other device, such as COM9,
// COM12 or a path, preselects -1. A string shorter than four characters gives no entry at all and
// logs one error.
TEST_F(SerialPortCommands, PortSelectionPreselectsTheFourthCharacter)
{
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"COM1:9600,N,8,1", 0},    {"COM2:19200,N,8,1", 1},          {"com4", 3},           {"COM9:19200,N,8,1", -1},
        {"COM12:19200,N,8,1", -1}, {"/dev/ttyUSB1:19200,N,8,1", -1}, {"COM", std::nullopt},
    };
    for (const auto& [portString, entry] : cases) {
        host.Port = portString;
        EXPECT_EQ(commands.PortSelectionEntry(), entry) << portString.toStdString();
    }
    ASSERT_EQ(host.Events.size(), 1);  // the short one is logged
    EXPECT_TRUE(host.Events[0].startsWith("!Err ")) << host.Events[0].toStdString();
}

TEST_F(SerialPortCommands, ChoosingComThreeSavesBeforeReopeningAndRestarts)
{
    ASSERT_TRUE(commands.OpenPort().Ok);
    int preselected = -2;
    // The callback receives the preselected entry (1 for COM2) and returns the chosen one (2, i.e.
    // COM3); an empty optional means the dialog was cancelled.
    EXPECT_TRUE(commands.Volbasriovhoportu1Click([&](int entry) {
        preselected = entry;
        return std::optional<int>(2);
    }));
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(host.Port, "COM3:19200,N,8,1");
    EXPECT_EQ(host.Events,
              (QStringList{"timers off", "ini Set/Port=COM3:19200,N,8,1 (port closed)", "status ", "restart"}));
    EXPECT_EQ(LineInUse(), 2);
}

// A device given as a path has no port number in its 4th character: the
// chosen port replaces the whole device, and the mode stays.
TEST_F(SerialPortCommands, ChoosingAPortInPlaceOfAPathReplacesTheDevice)
{
    // The fourth character is a letter, so the preselected entry is -1; only the device before the
    // colon is replaced, and 9600,E,7,1 is kept and opened at 9600.
    host.Port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0:9600,E,7,1";
    int preselected = -2;
    EXPECT_TRUE(commands.Volbasriovhoportu1Click([&](int entry) {
        preselected = entry;
        return std::optional<int>(0);
    }));
    EXPECT_EQ(preselected, -1);
    EXPECT_EQ(host.Port, "COM1:9600,E,7,1");
    EXPECT_TRUE(host.Events.contains("ini Set/Port=COM1:9600,E,7,1 (port closed)"))
        << host.Events.join('|').toStdString();
    EXPECT_EQ(LineInUse(), 0);
    EXPECT_EQ(port.BaudRate(), TBaudRate::br9600);
}

TEST_F(SerialPortCommands, APortThatDoesNotOpenShowsText134AndLeavesTheConversation)
{
    ASSERT_TRUE(commands.OpenPort().Ok);
    // Entry 3 is COM4, which has no line. The new string is still saved, text 134 is shown, no
    // restart follows, and the port stays closed.
    EXPECT_FALSE(commands.SelectPort(3));
    EXPECT_EQ(host.Port, "COM4:19200,N,8,1");
    EXPECT_EQ(host.Events,
              (QStringList{"timers off", "ini Set/Port=COM4:19200,N,8,1 (port closed)", "status text134"}));
    EXPECT_FALSE(port.Enabled());
}

TEST_F(SerialPortCommands, PortSelectionRefusesWhatItCannotDo)
{
    ASSERT_TRUE(commands.OpenPort().Ok);
    // Cancelled dialog.
    EXPECT_FALSE(commands.Volbasriovhoportu1Click([](int) { return std::optional<int>(); }));  // cancelled
    // Entry 4 lies past COM4 and is refused.
    EXPECT_FALSE(commands.SelectPort(4));
    host.Port = "CO";
    // "CO" has no fourth character, so the dialog must not be shown at all.
    EXPECT_FALSE(commands.Volbasriovhoportu1Click([](int) -> std::optional<int> {
        ADD_FAILURE() << "dialog shown for a port string that names no port";
        return 0;
    }));
    EXPECT_FALSE(commands.SelectPort(0));
    EXPECT_EQ(host.Port, "CO");
    // Between them, the four refused calls leave exactly three events, all errors.
    ASSERT_EQ(host.Events.size(), 3);
    for (const QString& event : host.Events)
        EXPECT_TRUE(event.startsWith("!Err ")) << event.toStdString();
    EXPECT_EQ(LineInUse(), 1);  // the port was not touched
}

TEST(SerialPortBaud, ReplacesTheRateInBothForms)
{
    // In the positional form the first field is replaced, even an empty one. In the key form,
    // "baud=" is matched in any case, written in lower case, and put first when missing. Without a
    // colon there is nothing to replace, so the result is empty.
    const std::vector<std::tuple<QString, QString, std::optional<QString>>> cases = {
        {"COM2:19200,N,8,1", "57600", "COM2:57600,N,8,1"},
        {"COM2:19200,N,8,1", "38400", "COM2:38400,N,8,1"},
        {"COM2:,N,8,1", "9600", "COM2:9600,N,8,1"},
        {"COM2:19200", "57600", "COM2:57600"},
        {"COM2:baud=19200 parity=N", "57600", "COM2:baud=57600 parity=N"},
        {"COM2:parity=N BAUD=19200 data=8", "9600", "COM2:parity=N baud=9600 data=8"},
        {"COM2:parity=N data=8", "9600", "COM2:baud=9600 parity=N data=8"},
        {"COM2", "9600", std::nullopt},
    };
    for (const auto& [portString, baud, expected] : cases)
        EXPECT_EQ(TPortCommands::ReplaceBaud(portString, baud), expected) << portString.toStdString();
}

TEST(SerialPortBaud, ChecksTheMenuItemOfTheCurrentRateOnly)
{
    // Only 57600, 38400, 19200 and 9600 have menu items; any other rate gives 0, so no item is
    // checked.
    const std::vector<std::pair<TBaudRate, int>> cases = {
        {TBaudRate::br57600, 57600}, {TBaudRate::br38400, 38400}, {TBaudRate::br19200, 19200},
        {TBaudRate::br9600, 9600},   {TBaudRate::br115200, 0},    {TBaudRate::br4800, 0},
    };
    for (const auto& [rate, checked] : cases)
        EXPECT_EQ(TPortCommands::BaudCheckFor(rate), checked) << BaudRateValue(rate);
}

TEST_F(SerialPortCommands, ChoosingARateReopensWithTheTickHeldAndWritesNoFile)
{
    ASSERT_TRUE(commands.OpenPort().Ok);
    for (const bool tick : {true, false}) {
        host.Tick = tick;
        host.Events.clear();
        // The menu caption's "&" is dropped before the rate is used. The tick goes off while the
        // port is still open and comes back at its previous value after the reopen. No ini write
        // appears, so a rate change is not saved.
        commands.COMBaudClick("&38400");
        EXPECT_EQ(host.Port, "COM2:38400,N,8,1");
        const QString restored = QStringLiteral("tick %1 (port open)").arg(tick ? "on" : "off");
        EXPECT_EQ(host.Events, (QStringList{"tick off (port open)", "checks 38400", restored}));
        EXPECT_EQ(host.Tick, tick);
    }
    // Checks at the termios level that the reopened line really runs at 38400.
    termios tio{};
    ASSERT_EQ(::tcgetattr(port.Handle(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_EQ(LineInUse(), 1);

    host.Events.clear();
    // Writes the current string, including the new rate, while the port stays open.
    commands.Ulo6itdosouboru1Click();
    EXPECT_EQ(host.Events, (QStringList{"ini Set/Port=COM2:38400,N,8,1 (port open)"}));
}

TEST_F(SerialPortCommands, ARateChangeThatDoesNotOpenFailsSilently)
{
    struct TCase {
        QString portString;
        QString baud;
        QString tickOff;
    };
    const std::vector<TCase> cases = {
        {"COM4:19200,N,8,1", "57600", "tick off (port closed)"},  // no such line
        {"COM2:19200,N,4,1", "57600", "tick off (port closed)"},  // settings the line cannot do
    };
    for (const auto& c : cases) {
        host.Port = c.portString;
        commands.OpenPort();
        host.Events.clear();
        EXPECT_FALSE(commands.SetBaud(c.baud)) << c.baud.toStdString();
        // The string is rewritten even though the reopen fails, the tick is switched back on, and
        // no error is logged.
        EXPECT_EQ(host.Port, TPortCommands::ReplaceBaud(c.portString, c.baud));
        EXPECT_EQ(host.Events, (QStringList{c.tickOff, "tick on (port closed)"}));
        EXPECT_FALSE(port.Enabled());
    }
}

TEST_F(SerialPortCommands, ARateMenuCaptionThatIsNoNumberMeans9600)
{
    ASSERT_TRUE(commands.OpenPort().Ok);
    // A caption that is no number falls back to 9600, which the port string, the port and the
    // checked item all show.
    commands.COMBaudClick("fast");
    EXPECT_EQ(host.Port, "COM2:9600,N,8,1");
    EXPECT_EQ(port.BaudRate(), TBaudRate::br9600);
    EXPECT_TRUE(host.Events.contains("checks 9600"));

    host.Port = "COM2";
    host.Events.clear();
    // Without a colon there is no rate to replace: one error is logged, the string is kept, and
    // the open port is left alone.
    EXPECT_FALSE(commands.SetBaud("19200"));
    EXPECT_EQ(host.Port, "COM2");
    ASSERT_EQ(host.Events.size(), 1);
    EXPECT_TRUE(host.Events[0].startsWith("!Err "));
    EXPECT_TRUE(port.Enabled());
}

}  // namespace
}  // namespace varno::test
