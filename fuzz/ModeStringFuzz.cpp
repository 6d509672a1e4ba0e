// Feeds arbitrary port settings strings ("COM2:19200,N,8,1", "COM2:baud=9600
// parity=n data=8 stop=1", ...) to the MODE parser and to the packet port,
// and checks that
//   - whatever the parser understood it reads again, without a problem, from
//     its own rendering in either form (by position and with keys);
//   - the port takes exactly what the parser understood and the port can do,
//     keeps its previous value for everything else, names a problem exactly
//     when something was not taken, and refuses a string without ":", with a
//     mode text that is too long or a device path the system would not take
//     whole, without changing anything;
//   - the same string applied a second time changes nothing;
//   - a port set from the string opens on a pty with those very settings in
//     the line's termios (or refuses to open when the line cannot do them).
//
// Input: the settings string, as UTF-8.
#include "agent/serial/CommPax.h"
#include "fuzz/FuzzCheck.h"
#include "platform/serial/CommError.h"
#include "platform/serial/ModeString.h"
#include "platform/serial/PtyPair.h"
#include "platform/text/LogText.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <termios.h>

namespace {

using namespace varno;

struct TPortState {
    QString Device;
    TBaudRate Rate;
    TParity Parity;
    TDataBits Data;
    TStopBits Stop;
    bool operator==(const TPortState&) const = default;
};

TPortState StateOf(const TCommPax& port)
{
    return {port.DeviceName(), port.BaudRate(), port.Parity(), port.DataBits(), port.StopBits()};
}

// Settings no mode string below asks for, so that a kept value is told
// apart from a set one.
void Preset(TCommPax& port)
{
    port.SetDeviceName(QStringLiteral("COM9"));
    port.SetBaudRate(TBaudRate::br2400);
    port.SetParity(TParity::paOdd);
    port.SetDataBits(TDataBits::da6);
    port.SetStopBits(TStopBits::sb20);
}

bool SameFields(const TModeRecord& a, const TModeRecord& b)
{
    return a.Baud == b.Baud && a.Parity == b.Parity && a.DataBits == b.DataBits && a.StopBitsTenths == b.StopBitsTenths;
}

QString StopText(int tenths) { return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10); }

QString Positional(const TModeRecord& r)
{
    QStringList fields;
    fields << (r.Baud ? QString::number(*r.Baud) : QString());
    fields << (r.Parity ? QString(*r.Parity) : QString());
    fields << (r.DataBits ? QString::number(*r.DataBits) : QString());
    fields << (r.StopBitsTenths ? StopText(*r.StopBitsTenths) : QString());
    return fields.join(QLatin1Char(','));
}

// Keys in another order and letter case than the usual, with a key that is
// accepted and not used; always holds an "=" so that the keyed form is read.
QString Keyed(const TModeRecord& r)
{
    QStringList tokens{QStringLiteral("to=on")};
    if (r.StopBitsTenths)
        tokens << QStringLiteral("STOP=") + StopText(*r.StopBitsTenths);
    if (r.DataBits)
        tokens << QStringLiteral("Data=") + QString::number(*r.DataBits);
    if (r.Parity)
        tokens << QStringLiteral("parity=") + r.Parity->toLower();
    if (r.Baud)
        tokens << QStringLiteral("baud=") + QString::number(*r.Baud);
    return tokens.join(QLatin1Char(' '));
}

void CheckRecord(const TModeRecord& r)
{
    if (r.Baud)
        CHECK(*r.Baud >= 0);
    if (r.DataBits)
        CHECK(*r.DataBits >= 0);
    if (r.StopBitsTenths)
        CHECK(*r.StopBitsTenths >= 0 && *r.StopBitsTenths <= 999);
    if (r.Parity)
        CHECK(QStringLiteral("NOEMS").contains(*r.Parity));
}

std::optional<TStopBits> StopFromTenths(int tenths)
{
    switch (tenths) {
    case 10: return TStopBits::sb10;
    case 15: return TStopBits::sb15;
    case 20: return TStopBits::sb20;
    default: return std::nullopt;
    }
}

std::optional<TParity> ParityFromLetter(QChar letter)
{
    switch (letter.unicode()) {
    case 'N': return TParity::paNone;
    case 'O': return TParity::paOdd;
    case 'E': return TParity::paEven;
    case 'M': return TParity::paMark;
    default: return std::nullopt;  // space parity is not used
    }
}

speed_t SpeedOf(TBaudRate rate)
{
    switch (rate) {
    case TBaudRate::br110: return B110;
    case TBaudRate::br300: return B300;
    case TBaudRate::br600: return B600;
    case TBaudRate::br1200: return B1200;
    case TBaudRate::br2400: return B2400;
    case TBaudRate::br4800: return B4800;
    case TBaudRate::br9600: return B9600;
    case TBaudRate::br19200: return B19200;
    case TBaudRate::br38400: return B38400;
    case TBaudRate::br57600: return B57600;
    case TBaudRate::br115200: return B115200;
    default: return 0;  // no termios speed of its own
    }
}

tcflag_t SizeOf(TDataBits bits)
{
    switch (bits) {
    case TDataBits::da5: return CS5;
    case TDataBits::da6: return CS6;
    case TDataBits::da7: return CS7;
    default: return CS8;
    }
}

tcflag_t ParityFlags(TParity parity)
{
    switch (parity) {
    case TParity::paNone: return 0;
    case TParity::paOdd: return PARENB | PARODD;
    case TParity::paEven: return PARENB;
    case TParity::paMark: return PARENB | PARODD | CMSPAR;
    case TParity::paSpace: return PARENB | CMSPAR;
    }
    return 0;
}

constexpr tcflag_t LineFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

// Whether a pty of this machine keeps these flags as set. A pty emulates
// no UART: some systems refuse or drop character sizes and parity there, and
// then only what it keeps can be read back.
bool PtyKeeps(tcflag_t flags)
{
    static PtyPair probe;
    static const int fd = ::open(probe.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    CHECK(fd >= 0);
    termios tio{};
    CHECK(::tcgetattr(fd, &tio) == 0);
    ::cfmakeraw(&tio);
    tio.c_cflag = (tio.c_cflag & ~LineFlags) | flags;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    termios back{};
    CHECK(::tcgetattr(fd, &back) == 0);
    return (back.c_cflag & LineFlags) == flags;
}

// Opens the port on a pty and reads back what the line was set to.
void CheckOnLine(TCommPax& port)
{
    static PtyPair pty;
    const TPortState wanted = StateOf(port);
    port.SetDeviceName(pty.SlavePath());
    const speed_t speed = SpeedOf(wanted.Rate);
    const tcflag_t stop = wanted.Stop == TStopBits::sb10 ? 0 : CSTOPB;
    const bool kept =
        wanted.Data != TDataBits::da4 && PtyKeeps(SizeOf(wanted.Data) | stop | ParityFlags(wanted.Parity));
    try {
        port.Open();
    } catch (const ECommError&) {
        // Only what the line cannot do may be refused; a rate without a
        // termios speed of its own may open (arbitrary-rate interface) or not.
        CHECK(!kept || speed == 0);
        CHECK(!port.Enabled());
        return;
    }
    CHECK(wanted.Data != TDataBits::da4);
    termios tio{};
    CHECK(::tcgetattr(port.Handle(), &tio) == 0);
    if (speed != 0)
        CHECK(::cfgetospeed(&tio) == speed && ::cfgetispeed(&tio) == speed);
    // 1.5 stop bits are set as two: a UART gives 1.5 with 5 data bits.
    if (kept)
        CHECK((tio.c_cflag & LineFlags) == (SizeOf(wanted.Data) | stop | ParityFlags(wanted.Parity)));
    port.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString settings = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int colon = static_cast<int>(settings.indexOf(QLatin1Char(':')));
    const QString mode = colon < 0 ? settings : settings.mid(colon + 1);

    // The parser, and its own renderings read again.
    const TModeRecord record = ParseModeString(mode);
    CheckRecord(record);
    for (const QString& rendering : {Positional(record), Keyed(record)}) {
        const TModeRecord again = ParseModeString(rendering);
        CHECK(SameFields(again, record));
        CHECK(again.Problems.isEmpty());
    }

    // The port takes the whole string as the agent's Port setting does.
    TCommPax port;
    Preset(port);
    const TPortState before = StateOf(port);
    QString problems = QStringLiteral("stale");
    const bool applied = port.Set(settings, &problems);
    const QString device = settings.left(colon);
    const bool refused = colon < 0 || settings.size() - colon - 1 > TPacketComm::ModeLimit ||
                         device.contains(QChar(0)) ||
                         QFile::encodeName(TComm::DevicePath(device)).size() > TPacketComm::DevicePathLimit;
    if (refused) {
        CHECK(!applied);
        CHECK(StateOf(port) == before);
        CHECK(!problems.isEmpty());
        return 0;
    }
    CHECK(applied);

    TPortState expected = before;
    expected.Device = device;
    bool allTaken = record.Problems.isEmpty();
    if (record.Baud) {
        const auto rate = BaudRateFromValue(*record.Baud);
        allTaken = allTaken && rate;
        expected.Rate = rate.value_or(expected.Rate);
    }
    if (record.Parity) {
        const auto parity = ParityFromLetter(*record.Parity);
        allTaken = allTaken && parity;
        expected.Parity = parity.value_or(expected.Parity);
    }
    if (record.DataBits) {
        const auto bits = DataBitsFromValue(*record.DataBits);
        allTaken = allTaken && bits;
        expected.Data = bits.value_or(expected.Data);
    }
    if (record.StopBitsTenths) {
        const auto stop = StopFromTenths(*record.StopBitsTenths);
        allTaken = allTaken && stop;
        expected.Stop = stop.value_or(expected.Stop);
    }
    CHECK(StateOf(port) == expected);
    CHECK(problems.isEmpty() == allTaken);
    if (!allTaken)
        CHECK(problems.contains(Printable(settings, TPacketComm::QuotedLimit)));

    // Applying it again changes nothing.
    QString again;
    CHECK(port.Set(settings, &again));
    CHECK(StateOf(port) == expected);
    CHECK(again == problems);

    CheckOnLine(port);
    return 0;
}
