#pragma once
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <optional>

namespace varno::test {

// A virtual X server with Debian's trayer as the notification area, on the
// left edge of the screen, half way down. Missing programs leave Missing set.
class XSession {
public:
    enum TNoServer { NoServer };
    // Only the display's name, for a test that needs none to answer.
    explicit XSession(TNoServer) {}
    XSession()
    {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                Missing += QString::fromLatin1(tool) + ' ';
        if (!Missing.isEmpty())
            return;
        // Xvfb picks a free display and names it on its standard output.
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.setStandardErrorFile(QProcess::nullDevice());
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        for (int i = 0; i < 100 && !xvfb_.canReadLine(); ++i)
            xvfb_.waitForReadyRead(100);
        const QString number = QString::fromLatin1(xvfb_.readLine()).trimmed();
        if (number.isEmpty())
            return;
        Display = ":" + number;
        trayer_.setProcessEnvironment(Environment());
        trayer_.start("trayer", {"--edge", "left", "--align", "center", "--widthtype", "pixel", "--width", "32",
                                 "--height", "32", "--SetDockType", "true", "--transparent", "false"});
        for (int i = 0; i < 100 && !Tree().contains("\"panel\""); ++i)
            QThread::msleep(50);
    }
    ~XSession()
    {
        for (QProcess* p : {&trayer_, &xvfb_}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }
    bool Ready() const { return Missing.isEmpty() && !Display.isEmpty() && Tree().contains("\"panel\""); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", Display);
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        return env;
    }
    // Runs an X tool on this display; its output, or nothing when it failed.
    std::optional<QString> Run(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, arguments);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString Tree() const { return Run("xwininfo", {"-root", "-tree"}).value_or(QString()); }
    // The middle of the window that the tray host holds for a program of
    // this name, on the screen.
    std::optional<QPoint> TrayIconAt(const QString& program) const
    {
        // Below the panel's line, indented deeper:
        //   0x400006 "agent": ("agent" "agent")  30x22+0+0  +1+369
        const QStringList lines = Tree().split('\n');
        static const QRegularExpression geometry(R"((\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
        qsizetype panelIndent = -1;
        for (const QString& line : lines) {
            const qsizetype indent = line.size() - line.trimmed().size();
            if (panelIndent < 0) {
                if (line.contains("\"panel\""))
                    panelIndent = indent;
                continue;
            }
            if (!line.trimmed().isEmpty() && indent <= panelIndent)
                break;
            if (!line.contains('"' + program + "\":"))
                continue;
            const QRegularExpressionMatch m = geometry.match(line);
            if (m.hasMatch())
                return QPoint(m.captured(3).toInt() + m.captured(1).toInt() / 2,
                              m.captured(4).toInt() + m.captured(2).toInt() / 2);
        }
        return std::nullopt;
    }
    // Visible windows with this title.
    bool WindowVisible(const QString& title) const
    {
        return Run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).has_value();
    }

    QString Missing;
    QString Display;

private:
    QProcess xvfb_, trayer_;
};

}  // namespace varno::test
