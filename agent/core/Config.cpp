#include "agent/core/Config.h"

#include "platform/profile/IniFile.h"
#include "platform/text/LogText.h"

#include <QRegularExpression>

namespace varno {
namespace {

const QString kSet = QStringLiteral("Set");
const QString kLog = QStringLiteral("Log");
const QString kTimer = QStringLiteral("Timer");

// Characters of a value quoted in a log line.
constexpr int kQuoted = 60;

// What a value outside its range becomes.
enum class TOutside {
    Default,  // the key's default: the value is taken for a typing error
    Bound,    // the nearest value of the range
};

// One numeric key: where it is, the values that make sense for it, and what
// the agent uses instead of one outside them. The default is the field's
// value before the file is read.
struct TNumberKey {
    const QString& Section;
    const char* Key;
    int* Field;
    int Min;
    int Max;
    const char* Unit;  // after the range in the log line; empty for counts
    TOutside Below;
    TOutside Above;
};

// The value as written; the sentences take it in one arg() with the rest,
// so that a "%1" in it stays as it is.
QString Quote(const QString& section, const char* key, const QString& text)
{
    return QStringLiteral("%1/%2=%3").arg(section, QString::fromLatin1(key), Printable(text, kQuoted));
}

// A decimal number too large for an int reads as out of range, not as text
// that is no number: 99999999999 is far above, -99999999999 far below.
std::optional<bool> BeyondInt(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    return !t.startsWith(QLatin1Char('-'));
}

void ReadNumber(const TIniFile& ini, const TNumberKey& k, QStringList* warnings)
{
    const std::optional<QString> text = ini.ReadValue(k.Section, QString::fromLatin1(k.Key));
    // A key without a value is as good as a missing one.
    if (!text || text->trimmed().isEmpty())
        return;
    const int def = *k.Field;
    const std::optional<int> number = TIniFile::ParseInteger(*text);
    const std::optional<bool> huge = number ? std::nullopt : BeyondInt(*text);
    if (!number && !huge) {
        if (warnings)
            warnings->append(QStringLiteral("%1 is not a number; %2 used")
                                 .arg(Quote(k.Section, k.Key, *text), QString::number(def)));
        return;
    }
    const bool above = huge ? *huge : *number > k.Max;
    const bool below = huge ? !*huge : *number < k.Min;
    if (!above && !below) {
        *k.Field = *number;
        return;
    }
    const TOutside rule = above ? k.Above : k.Below;
    const int used = rule == TOutside::Default ? def : (above ? k.Max : k.Min);
    *k.Field = used;
    if (!warnings)
        return;
    QString range = QStringLiteral("%1 ... %2").arg(k.Min).arg(k.Max);
    if (*k.Unit)
        range += QLatin1Char(' ') + QString::fromLatin1(k.Unit);
    warnings->append(
        QStringLiteral("%1 is outside %2; %3 used").arg(Quote(k.Section, k.Key, *text), range, QString::number(used)));
}

void ReadSwitch(const TIniFile& ini, const QString& section, const char* key, bool* field, QStringList* warnings)
{
    const std::optional<QString> text = ini.ReadValue(section, QString::fromLatin1(key));
    if (!text || text->trimmed().isEmpty())
        return;
    // Any number is a valid switch: 0 off, every other on.
    if (const std::optional<int> number = TIniFile::ParseInteger(*text)) {
        *field = *number != 0;
        return;
    }
    if (warnings)
        warnings->append(QStringLiteral("%1 is not a number (0 is off, 1 on); %2 used")
                             .arg(Quote(section, key, *text), QString::number(*field ? 1 : 0)));
}

}  // namespace

void TConfig::ReadMain(const TIniFile& ini, QStringList* warnings)
{
    // A file that is mostly not settings (a binary file, another format) is
    // told once; what lines it has that read as settings still count.
    if (const TIniFile::TUnreadable odd = ini.Unreadable(); odd.Count > 0 && warnings)
        warnings->append(QStringLiteral("%1: %2 of %3 lines are no settings (neither [section], key=value, a comment "
                                        "nor blank, or not UTF-8 text, or with control characters); the first is "
                                        "line %4: \"%5\"")
                             .arg(ini.Path(), QString::number(odd.Count), QString::number(odd.Lines),
                                  QString::number(odd.First), Printable(odd.FirstText, kQuoted)));

    Port = ini.ReadString(kSet, QStringLiteral("Port"), Port);

    // Every numeric key with the values that make sense for it. Below the
    // range is taken for a typing error and gives the default (MaxCache: a
    // negative cache is off); above it gives the largest value, so that an
    // interval asked to be long is long but the line does not go dead and no
    // count of ms overflows. A TCP port outside 0 ... 65535 gives the default
    // port (0: the system picks a free one).
    using enum TOutside;
    const TNumberKey numbers[] = {
        {kSet, "IPPort", &IPPort, 0, 65535, "", Default, Default},
        {kSet, "MaxCache", &MaxCache, 0, MaxCacheLimit, "entries", Bound, Bound},
        {kSet, "MaxClients", &MaxClients, 0, 65535, "", Default, Bound},
        {kSet, "ClientIdleTimeout", &ClientIdleTimeout, 0, 86400, "s", Default, Bound},
        {kTimer, "Interval", &Timer.Interval, 1, 10000, "ms", Default, Bound},
        {kTimer, "ANInterval", &Timer.ANInterval, 1, 3600000, "ms", Default, Bound},
        {kTimer, "ANTimeOut", &Timer.ANTimeOut, 0, 3600, "s", Default, Bound},
        {kTimer, "TrapInterval", &Timer.TrapInterval, 1, 3600000, "ms", Default, Bound},
        {kTimer, "MSGInterval", &Timer.MSGInterval, 1, 3600000, "ms", Default, Bound},
        {kTimer, "URInterval", &Timer.URInterval, 1, 3600000, "ms", Default, Bound},
        {kTimer, "URIntervalBezDat", &Timer.URIntervalBezDat, 1, 3600000, "ms", Default, Bound},
        {kTimer, "SWInterval", &Timer.SWInterval, 1, 3600000, "ms", Default, Bound},
        {kTimer, "SWTimeOut", &Timer.SWTimeOut, 0, 3600, "s", Default, Bound},
        {kTimer, "MaxTick", &Timer.MaxTick, 1, 1000, "ticks", Default, Bound},
        {kTimer, "MaxError", &Timer.MaxError, 1, 1000, "", Default, Bound},
        {kTimer, "MaxErrorTick", &Timer.MaxErrorTick, 1, 100000, "ticks", Default, Bound},
        {kTimer, "ReopenInterval", &Timer.ReopenInterval, 0, 3600, "s", Default, Bound},
    };
    for (const TNumberKey& k : numbers)
        ReadNumber(ini, k, warnings);

    const struct {
        const QString& Section;
        const char* Key;
        bool* Field;
    } switches[] = {
        {kLog, "Com_In", &Log.Com_In},
        {kLog, "Com_PureIn", &Log.Com_PureIn},
        {kLog, "Com_Out", &Log.Com_Out},
        {kLog, "Com_LocOut", &Log.Com_LocOut},
        {kLog, "TCP/IP_In", &Log.TcpIp_In},
        {kLog, "TCP/IP_Out", &Log.TcpIp_Out},
        {kLog, "Extent", &Log.Extent},
        {kTimer, "SendOnReply", &Timer.SendOnReply},
        {kSet, "ReadUct", &ReadUct},
        {kSet, "SendUct", &SendUct},
        {kSet, "QLIN", &QLIN},
    };
    for (const auto& s : switches)
        ReadSwitch(ini, s.Section, s.Key, s.Field, warnings);

    IPBind = ini.ReadString(kSet, QStringLiteral("IPBind"), IPBind).trimmed();
    IPAllow = ini.ReadString(kSet, QStringLiteral("IPAllow"), IPAllow).trimmed();
    UctFile = ini.ReadString(kSet, QStringLiteral("UctFile"), UctFile);

    Prefix.clear();
    for (const auto& [key, value] : ini.ReadSection(QStringLiteral("Prefix")))
        if (!value.isEmpty())
            Prefix.append(key + QLatin1Char('=') + value);
}

}  // namespace varno
