// How many log lines a second the shown window takes in while its event loop
// stays responsive, beside the same core without a window (headless, its
// log echoed to /dev/null as the headless agent echoes to standard error).
//
// For each offered rate the core logs lines from a 1 ms timer for a few
// seconds while a probe timer, due every 10 ms, measures how late the event
// loop runs it. A rate is absorbed when the probe is never 50 ms late; the
// line shows the rate achieved (lines logged per second), the probe's p99 and
// worst lateness. Run on Qt's offscreen platform (set by the program).
//
//   bench_windowlog [seconds per rate]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "agent/app/MainForm.h"
#include "agent/ui/MainWindow.h"

using namespace varno;

namespace {

class SilentPrompt : public TUserPrompt {
public:
    void MessageBox(const QString&, const QString&, Icon) override {}
    bool AskYesNo(const QString&, const QString&) override { return true; }
};

struct Result {
    double achieved = 0;  // lines per second
    double p99Ms = 0, worstMs = 0;
};

Result Run(TEventLog& log, int offered, int seconds)
{
    const int perMs = std::max(1, offered / 1000);
    QElapsedTimer clock;
    clock.start();
    long long lines = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&]() {
        // Catch up to the offered rate, as a burst of traffic would.
        const long long due = clock.elapsed() * offered / 1000;
        for (int i = 0; i < perMs * 4 && lines < due; ++i, ++lines)
            log.LogLine(QStringLiteral("<COM"),
                        QStringLiteral("00 16 02 65 00 01 02 03 04 05 06 07 line %1").arg(lines));
    });
    std::vector<double> late;
    QElapsedTimer probeClock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        late.push_back(std::max<qint64>(0, probeClock.nsecsElapsed() / 1000 - 10000) / 1000.0);
        probeClock.restart();
        probe.start(10);
    });
    feed.start(1);
    probeClock.start();
    probe.start(10);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    feed.stop();
    probe.stop();
    Result r;
    r.achieved = lines * 1000.0 / std::max<qint64>(1, clock.elapsed());
    std::sort(late.begin(), late.end());
    if (!late.empty()) {
        r.p99Ms = late[static_cast<size_t>(late.size() * 0.99)];
        r.worstMs = late.back();
    }
    // Let the last batch reach the window before the next rate.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    for (const char* code : {"Cz", "De", "Eng"})
        QFile::copy(QString(VARNO_BIN_DIR "/Language.") + code, dir.filePath(QString("Language.") + code));
    QFile ini(dir.filePath("agent.INI"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Set]\nLang=Eng\nIPPort=0\nPort=/nonexistent/line:19200,N,8,1\n[Timer]\nInterval=10000\n");
    ini.close();
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);

    const int rates[] = {1000, 10000, 100000, 400000, 800000, 1600000};
    std::printf("%-9s %10s | %-36s | %-36s\n", "offered", "", "window shown (offscreen)",
                "headless (echo to /dev/null)");
    std::printf("%-9s %10s | %12s %10s %10s | %12s %10s %10s\n", "lines/s", "", "achieved/s", "p99 ms", "worst ms",
                "achieved/s", "p99 ms", "worst ms");
    double bestWindow = 0, bestHeadless = 0;
    for (const int rate : rates) {
        Result shown, headless;
        {
            SilentPrompt prompt;
            TMainForm form(dir.filePath("agent"), {dir.filePath("agent")}, TProcessRole{}, prompt);
            TMainWindow window(form);
            form.FormCreate();
            window.show();
            shown = Run(form.Log(), rate, seconds);
            form.FormClose();
        }
        {
            SilentPrompt prompt;
            TMainForm form(dir.filePath("agent"), {dir.filePath("agent")}, TProcessRole{}, prompt);
            form.Log().SetEcho(devNull);
            form.FormCreate();
            headless = Run(form.Log(), rate, seconds);
            form.FormClose();
        }
        std::printf("%-9d %10s | %12.0f %10.1f %10.1f | %12.0f %10.1f %10.1f\n", rate, "", shown.achieved, shown.p99Ms,
                    shown.worstMs, headless.achieved, headless.p99Ms, headless.worstMs);
        std::fflush(stdout);
        if (shown.worstMs < 50)
            bestWindow = std::max(bestWindow, shown.achieved);
        if (headless.worstMs < 50)
            bestHeadless = std::max(bestHeadless, headless.achieved);
    }
    std::printf("absorbed with the event loop never 50 ms late: window %.0f lines/s, headless %.0f lines/s\n",
                bestWindow, bestHeadless);
    close(devNull);
    return 0;
}
