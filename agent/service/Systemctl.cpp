/*
 * Runs systemctl once per call and waits for it in a nested event loop, so the agent's timers and
 * clients are still served meanwhile. Run reports a failed start, a timeout, an abnormal end and a
 * normal exit separately in its TSystemctlResult. With an offline root, every call gets --root
 * before its own arguments.
 */
#include "agent/service/Systemctl.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <systemd/sd-daemon.h>

namespace varno {

TSystemctl::TSystemctl(QString root) : root_(std::move(root)) {}

QString TSystemctl::RootFromEnvironment() { return qEnvironmentVariable(RootVariable); }

bool TSystemctl::Available() const { return Offline() || sd_booted() > 0; }

QString TSystemctl::UnitFolder() const { return root_ + QStringLiteral("/etc/systemd/system"); }

TSystemctlResult TSystemctl::Run(const QStringList& arguments, int timeoutMs) const
{
    QStringList args;
    if (Offline())
        args << QStringLiteral("--root=") + root_;
    args << arguments;

    TSystemctlResult result;
    QProcess process;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a failed start ends the wait early. Other process errors leave the wait to finished or
    // to the time limit.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("systemctl"), args);
    // A start that fails at once can leave the process NotRunning before the loop runs, and
    // entering the loop then would wait out the whole limit.
    if (process.state() != QProcess::NotRunning) {
        limit.start(timeoutMs);
        loop.exec();
    }
    if (process.error() == QProcess::FailedToStart) {
        result.Error = QStringLiteral("systemctl: ") + process.errorString();
        return result;
    }
    // Still running here means the limit fired; 120000 ms is reported as 120 s. The process is
    // killed and awaited for up to 2 s.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        result.Error = QStringLiteral("systemctl %1: no answer within %2 s")
                           .arg(arguments.join(QLatin1Char(' ')))
                           .arg(timeoutMs / 1000);
        return result;
    }
    // A crash counts as not Ran, but its exit code and output are still kept.
    result.Ran = process.exitStatus() == QProcess::NormalExit;
    result.ExitCode = process.exitCode();
    result.Out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    result.Error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!result.Ran && result.Error.isEmpty())
        result.Error = QStringLiteral("systemctl ended abnormally");
    return result;
}

void TSystemctl::Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace varno
