/*
 * Carries out the user's serial-port commands by editing the host's port settings string and
 * reapplying it to the port. The string held by host_.PortString() is the shared state: selecting
 * a COM entry or a baud rate rewrites it, ApplyPortString hands it to the port's Set, and only
 * then is the port opened. Each command closes the port before reapplying, because Set expects a
 * closed port. Failures are logged or shown to the user as status text; no exception leaves these
 * methods.
 */
#include "agent/serial/PortCommands.h"

#include "platform/text/LogText.h"

#include <QRegularExpression>

namespace varno {
namespace {

const QString ErrTag = QStringLiteral("!Err");

// Whether the device part of a port string is "COM" and one character, the
// port's number in the 4th place. A path (/dev/ttyUSB0, a by-id name) has
// other text there.
bool NamesComDigit(const QString& portString)
{
    // The device part ends at the first ':' or at the end of the string. For example,
    // "COM2:19200,N,8,1" and "com3" pass, while "COM12:9600" (colon at 5) and "/dev/ttyUSB0" do
    // not.
    const qsizetype colon = portString.indexOf(QLatin1Char(':'));
    return (colon < 0 ? portString.size() : colon) == 4 &&
           portString.startsWith(QLatin1String("COM"), Qt::CaseInsensitive);
}

}  // namespace

TPortCommands::TPortCommands(TPortHost& host, TCommPax& port) : host_(host), port_(port) {}

void TPortCommands::PrepareCommPax1(TCommPax& port)
{
    port.SetDeviceName(QStringLiteral("Com2"));
    port.MaxPacketSize = 512;
}

void TPortCommands::ApplyPortString()
{
    QString problems;
    // Set's result is ignored: a refused string changes nothing, so the port keeps its previous
    // settings and is still opened with them by the callers.
    port_.Set(host_.PortString(), &problems);
    if (!problems.isEmpty())
        host_.LogLine(ErrTag, problems);
}

TPortOpenResult TPortCommands::OpenPort()
{
    try {
        ApplyPortString();
        port_.Open();
        return {true, QString()};
    } catch (const ECommError& e) {
        return {false, e.FullMessage()};
    }
}

void TPortCommands::ClosePort()
{
    if (port_.Enabled())
        port_.Close();
}

std::optional<int> TPortCommands::PortSelectionEntry()
{
    const QString& portString = host_.PortString();
    if (portString.size() < 4) {
        host_.LogLine(ErrTag, QStringLiteral("Port settings \"%1\" are too short to name a port (COM1 ... COM4); "
                                             "the port is not changed")
                                  .arg(Printable(portString, TPacketComm::QuotedLimit)));
        return std::nullopt;
    }
    if (!NamesComDigit(portString))
        return -1;
    // For example, "COM3:..." gives '3' - '1' = 2. A COM name whose digit is outside 1 ...
    // PortEntries gives -1, as a non-COM device does. -1 means no preselection, while nullopt
    // means the string was refused.
    const int entry = portString[3].unicode() - '1';
    return entry >= 0 && entry < PortEntries ? entry : -1;
}

bool TPortCommands::SelectPort(int entry)
{
    QString& portString = host_.PortString();
    if (portString.size() < 4) {
        PortSelectionEntry();  // logs the refusal
        return false;
    }
    if (entry < 0 || entry >= PortEntries) {
        host_.LogLine(
            ErrTag, QStringLiteral("Port entry %1 is not one of COM 1 ... COM 4; the port is not changed").arg(entry));
        return false;
    }

    // The timers stop before the port closes, so that nothing writes to it while its settings are
    // replaced.
    host_.StopMessageTimers();
    ClosePort();
    // A device that is no COM name is replaced as a whole: its 4th
    // character is not a port number, and changing it would save a path
    // that names nothing.
    if (NamesComDigit(portString)) {
        portString[3] = QLatin1Char(static_cast<char>('1' + entry));
    } else {
        const qsizetype colon = portString.indexOf(QLatin1Char(':'));
        // For example, entry 1 turns "/dev/ttyUSB0:19200,N,8,1" into "COM2:19200,N,8,1", and a
        // string without ':' becomes just "COM2".
        portString = QStringLiteral("COM%1").arg(entry + 1) + (colon < 0 ? QString() : portString.mid(colon));
    }
    // The new string is saved before the open is tried. It stays saved even when the open fails,
    // and then the timers stay stopped and the conversation is not restarted.
    host_.WriteIniString(QStringLiteral("Set"), QStringLiteral("Port"), portString);
    try {
        ApplyPortString();
        port_.Open();
    } catch (const ECommError&) {
        host_.ShowStatusText(host_.GetText(PortChangeFailedText));
        return false;
    }
    host_.ShowStatusText(QString());
    host_.RestartConversation();
    return true;
}

bool TPortCommands::Volbasriovhoportu1Click(const std::function<std::optional<int>(int preselected)>& choosePort)
{
    const std::optional<int> preselected = PortSelectionEntry();
    if (!preselected)
        return false;
    // The chooser receives -1 when the current port is not a listed entry; its nullopt means
    // nothing was chosen.
    const std::optional<int> chosen = choosePort(*preselected);
    if (!chosen)
        return false;
    return SelectPort(*chosen);
}

void TPortCommands::COMBaudClick(const QString& caption)
{
    // Menu captions may carry an accelerator mark.
    QString digits = caption;
    digits.remove(QLatin1Char('&'));
    bool ok = false;
    // "&19200" becomes 19200. A caption with no number falls back to 9600.
    int rate = digits.trimmed().toInt(&ok);
    if (!ok)
        rate = 9600;
    SetBaud(QString::number(rate));
}

std::optional<QString> TPortCommands::ReplaceBaud(const QString& portString, const QString& baud)
{
    const int colon = portString.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString prefix = portString.left(colon + 1);
    const QString mode = portString.mid(colon + 1);
    // Key/value modes get their "baud=" entry replaced in place, with capture 1 keeping the
    // separator before it. For example, "COM1:parity=n,baud=9600" becomes
    // "COM1:parity=n,baud=19200". A mode without that key gets "baud=<rate> " put in front of it.
    if (mode.contains(QLatin1Char('='))) {
        static const QRegularExpression key(QStringLiteral("(^|[\\s,])baud=[^\\s,]*"),
                                            QRegularExpression::CaseInsensitiveOption);
        const auto match = key.match(mode);
        if (!match.hasMatch())
            return prefix + QStringLiteral("baud=") + baud + QLatin1Char(' ') + mode;
        QString replaced = mode;
        replaced.replace(match.capturedStart(), match.capturedLength(),
                         match.captured(1) + QStringLiteral("baud=") + baud);
        return prefix + replaced;
    }
    // In a positional mode the rate is the first field: "COM1:9600,N,8,1" becomes
    // "COM1:19200,N,8,1".
    const int comma = mode.indexOf(QLatin1Char(','));
    return prefix + baud + (comma < 0 ? QString() : mode.mid(comma));
}

bool TPortCommands::SetBaud(const QString& baud)
{
    const std::optional<QString> changed = ReplaceBaud(host_.PortString(), baud);
    if (!changed) {
        host_.LogLine(ErrTag, QStringLiteral("Port settings \"%1\" have no \":\" before the mode; the rate is not "
                                             "changed")
                                  .arg(Printable(host_.PortString(), TPacketComm::QuotedLimit)));
        return false;
    }
    // The tick is restored to its earlier state even when the open fails. The changed string is
    // not saved to the INI file here.
    const bool tickWasEnabled = host_.TickEnabled();
    host_.SetTickEnabled(false);
    ClosePort();
    bool ok = true;
    try {
        host_.PortString() = *changed;
        ApplyPortString();
        port_.Open();
        UpdateBaudChecks();
    } catch (const ECommError&) {
        ok = false;
    }
    host_.SetTickEnabled(tickWasEnabled);
    return ok;
}

void TPortCommands::Ulo6itdosouboru1Click()
{
    host_.WriteIniString(QStringLiteral("Set"), QStringLiteral("Port"), host_.PortString());
}

int TPortCommands::BaudCheckFor(TBaudRate rate)
{
    // Returns the port's rate only when a menu entry shows it, for example 19200. Any other rate
    // gives 0.
    const int value = BaudRateValue(rate);
    for (const int menuRate : MenuRates) {
        if (menuRate == value)
            return value;
    }
    return 0;
}

void TPortCommands::UpdateBaudChecks() { host_.SetBaudChecks(BaudCheckFor(port_.BaudRate())); }

}  // namespace varno
