#include "agent/service/AutoStart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace varno {

TAutoStart::TAutoStart(QString programPath, QString root) : programPath_(std::move(programPath)), root_(std::move(root))
{
}

QString TAutoStart::EntryPath() const
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and ignored, as desktops do.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return root_ + config + QStringLiteral("/autostart/varno-agent.desktop");
}

bool TAutoStart::Query9xAutoStart() const
{
    QFile entry(EntryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    bool hidden = false;
    QString exec;
    // A text file of a user's; only the keys that decide are read.
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5).trimmed();
        else if (inEntry && line.startsWith(QStringLiteral("Hidden=")))
            hidden = line.mid(7).trimmed() == QStringLiteral("true");
    }
    return !hidden && !exec.isEmpty();
}

QString TAutoStart::ExecWord(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString word;
    bool quote = false;
    for (const QChar c : path) {
        if (reserved.contains(c))
            quote = true;
        // Inside quotes these four take a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            word += QLatin1Char('\\');
        word += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    // The escaped characters are all reserved, so an escape is always quoted.
    if (quote)
        word = QLatin1Char('"') + word + QLatin1Char('"');
    // The key's value is a string, in which a backslash is itself escaped.
    return word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

bool TAutoStart::Set9xAutoStart(bool on) const
{
    const QString path = EntryPath();
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Varno Agent\n"
                                        "Comment=PBX line agent, started hidden in the tray\n"
                                        "Exec=") +
                         ExecWord(programPath_) +
                         QStringLiteral(" /hide\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    entry.write(text.toUtf8());
    return entry.commit();
}

}  // namespace varno
