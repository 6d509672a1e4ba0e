/*
 * Builds the text of the agent's systemd unit and recognises units it wrote by their marker line.
 * Every path put into the unit goes through withoutSpecifiers, so systemd does not expand a "%" in
 * it. The ExecStart program is also quoted by UnitCommandWord when it needs to be.
 */
#include "agent/service/UnitFile.h"

#include <QFileInfo>

namespace varno {
namespace {

const QString kMarker = QStringLiteral("# Written by Varno Agent's service dialog; removing the service deletes it.");

// Specifiers start with "%"; the path is taken as it stands.
QString withoutSpecifiers(QString text) { return text.replace(QLatin1Char('%'), QStringLiteral("%%")); }

}  // namespace

QString UnitCommandWord(const QString& path)
{
    // Doubling comes before any quoting, so /opt/a%b becomes /opt/a%%b first.
    QString word = withoutSpecifiers(path);
    bool plain = true;
    for (const QChar c : word)
        if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\') ||
            c == QLatin1Char(';'))
            plain = false;
    // For example, /opt/my agent/varno becomes "/opt/my agent/varno". Backslashes are doubled
    // before quotes are escaped, so the backslashes added for quotes are not doubled again.
    if (plain)
        return word;
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

QString UnitFileText(const QString& programPath)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    return kMarker +
           QStringLiteral("\n[Unit]\n"
                          "Description=Varno Agent\n"
                          "After=network.target\n"
                          "\n[Service]\n"
                          "Type=notify\n"
                          "NotifyAccess=main\n") +
           QStringLiteral("ExecStart=") + UnitCommandWord(programPath) + QStringLiteral(" /service\n") +
           QStringLiteral("WorkingDirectory=") + withoutSpecifiers(folder) +
           QStringLiteral("\n"
                          "Restart=on-failure\n"
                          "RestartSec=5\n"
                          "WatchdogSec=60\n"
                          "\n[Install]\n"
                          "WantedBy=multi-user.target\n");
}

// Only a marker at the very start counts: a unit with anything before it is treated as not the
// agent's.
bool IsUnitWrittenByAgent(const QString& unitFileText) { return unitFileText.startsWith(kMarker); }

}  // namespace varno
