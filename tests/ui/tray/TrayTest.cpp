#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/serial/PtyPair.h"
#include "tests/support/CoreApplication.h"
#include "tests/support/XSession.h"

using namespace varno;
using namespace varno::test;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The window program in a folder of its own, its line on a pty.
struct WindowAgent {
    QTemporaryDir dir;
    PtyPair line;
    QProcess process;
    explicit WindowAgent(const XSession& x)
    {
        QFile::copy(VARNO_BIN_DIR "/agent", dir.filePath("agent"));
        QFile::setPermissions(dir.filePath("agent"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* code : {"Cz", "De", "Eng"})
            QFile::copy(QString(VARNO_BIN_DIR "/Language.") + code, dir.filePath(QString("Language.") + code));
        QFile ini(dir.filePath("agent.INI"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Set]\nLang=Eng\nIPPort=0\nPort=" + line.SlavePath().toUtf8() + ":19200,N,8,1\n");
        ini.close();
        process.setProcessEnvironment(x.Environment());
    }
    void Start(const QStringList& arguments, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        process.setProcessChannelMode(channels);
        process.start(dir.filePath("agent"), arguments);
    }
    ~WindowAgent()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
};

// The pop-up windows of a process that are on the screen now, with their
// positions.
QList<QRect> VisibleWindowsOf(const XSession& x, qint64 pid)
{
    QList<QRect> windows;
    const auto ids = x.Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    if (!ids)
        return windows;
    for (const QString& id : ids->split('\n', Qt::SkipEmptyParts)) {
        const auto shell = x.Run("xdotool", {"getwindowgeometry", "--shell", id});
        if (!shell)
            continue;
        QHash<QString, int> v;
        for (const QString& line : shell->split('\n', Qt::SkipEmptyParts))
            v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        windows << QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
    }
    return windows;
}

}  // namespace

// Started with "/hide": no window, the icon in the tray at the first tick;
// the tray menu opens 25 pixels above the cursor, shows the window, and ends
// the agent, which takes its icon along.
TEST(TrayUnderX, HiddenStartShowFromTheMenuAndEnd)
{
    EnsureCoreApplication();
    XSession x;
    if (!x.Missing.isEmpty())
        GTEST_SKIP() << "not installed: " << x.Missing.toStdString() << "(scripts/setup.sh installs them)";
    ASSERT_TRUE(x.Ready()) << "no X server with a tray host";

    WindowAgent agent(x);
    agent.Start({"/hide"});
    ASSERT_TRUE(agent.process.waitForStarted());
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitUntil([&] { return (icon = x.TrayIconAt("agent")).has_value(); })) << x.Tree().toStdString();
    EXPECT_FALSE(x.WindowVisible("Varno Agent"));

    // A double click on the icon shows the window; Enter in it (the hide
    // button) puts it back into the tray, now that there is one.
    x.Run("xdotool", {"mousemove", QString::number(icon->x()), QString::number(icon->y()), "click", "--repeat", "2",
                      "--delay", "80", "1"});
    ASSERT_TRUE(WaitUntil([&] { return x.WindowVisible("Varno Agent"); }));
    const auto window = x.Run("xdotool", {"search", "--onlyvisible", "--name", "^Varno Agent$"});
    ASSERT_TRUE(window.has_value());
    x.Run("xdotool", {"windowfocus", "--sync", window->trimmed()});
    x.Run("xdotool", {"key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return !x.WindowVisible("Varno Agent"); }));
    QThread::msleep(600);  // past the double-click time

    auto openTrayMenu = [&]() -> std::optional<QRect> {
        // The menu is the window that the click brings onto the screen.
        const QList<QRect> before = VisibleWindowsOf(x, agent.process.processId());
        x.Run("xdotool", {"mousemove", QString::number(icon->x()), QString::number(icon->y()), "click", "3"});
        std::optional<QRect> menu;
        WaitUntil([&] {
            for (const QRect& r : VisibleWindowsOf(x, agent.process.processId()))
                if (!before.contains(r))
                    menu = r;
            return menu.has_value();
        });
        return menu;
    };
    const std::optional<QRect> menu = openTrayMenu();
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->topLeft(), QPoint(icon->x(), icon->y() - 25));
    x.Run("xdotool", {"key", "s"});  // "&Show"
    EXPECT_TRUE(WaitUntil([&] { return x.WindowVisible("Varno Agent"); }));
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindowsOf(x, agent.process.processId()).contains(*menu); }));

    // A second press within the double-click time (400 ms) would be the
    // second half of a double click, which opens no menu.
    QThread::msleep(600);
    ASSERT_TRUE(openTrayMenu().has_value());
    x.Run("xdotool", {"key", "x"});  // "E&xit"
    ASSERT_TRUE(agent.process.waitForFinished(10000));
    EXPECT_EQ(agent.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.process.exitCode(), 0);
    EXPECT_FALSE(x.TrayIconAt("agent").has_value()) << x.Tree().toStdString();
}

// A display that is named but does not answer: the agent runs headless and
// says why, rather than ending at its first window.
TEST(TrayUnderX, ADisplayThatDoesNotAnswerLeavesTheAgentHeadless)
{
    EnsureCoreApplication();
    XSession none(XSession::NoServer);
    none.Display = ":987";
    WindowAgent agent(none);
    agent.Start({}, QProcess::SeparateChannels);
    ASSERT_TRUE(agent.process.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(WaitUntil([&] {
        agent.process.waitForReadyRead(50);
        err += agent.process.readAllStandardError();
        return err.contains("Start Varno Agent");
    })) << err.toStdString();
    EXPECT_TRUE(err.contains("The display cannot be reached (X display :987")) << err.toStdString();
    agent.process.terminate();
    ASSERT_TRUE(agent.process.waitForFinished(5000));
    EXPECT_EQ(agent.process.exitCode(), 0);
}
