/*
 * Reports the service's life to systemd through sd_notify: starting, ready, status text, stopping,
 * and watchdog pings. Status texts from the event log are gathered by a single-shot timer.
 * Watchdog pings ride on the caller's tick, which is connected only when systemd asked for a
 * watchdog. Status and pings start after Ready and end at Stopping.
 */
#include "agent/service/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include "agent/core/EventLog.h"

namespace varno {

TServiceNotifier::TServiceNotifier(TEventLog& log, QTimer& tick, QObject* parent) : QObject(parent), log_(log)
{
    statusTimer_.setSingleShot(true);
    statusTimer_.setInterval(StatusIntervalMs);
    connect(&statusTimer_, &QTimer::timeout, this, &TServiceNotifier::SendStatus);
    connect(&log_, &TEventLog::statusChanged, this, &TServiceNotifier::StatusChanged);

    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        watchdogUsec_ = usec;
    // Without a watchdog the tick is never connected, so Tick never runs.
    if (watchdogUsec_ > 0)
        connect(&tick, &QTimer::timeout, this, &TServiceNotifier::Tick);
}

void TServiceNotifier::Send(const QByteArray& state) { sd_notify(0, state.constData()); }

QByteArray TServiceNotifier::StatusAssignment(QString text)
{
    // One line: a newline would start another assignment.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // For example, "a\nb" becomes "STATUS=a b".
    return "STATUS=" + text.toUtf8();
}

void TServiceNotifier::Starting() { Send("STATUS=Start Varno Agent"); }

void TServiceNotifier::Ready()
{
    if (ready_ || stopping_)
        return;
    ready_ = true;
    status_ = log_.StatusText();
    // Recording the sent text keeps SendStatus from repeating it.
    sentStatus_ = status_;
    Send("READY=1\n" + StatusAssignment(status_));
    if (watchdogUsec_ > 0) {
        Send("WATCHDOG=1");
        sinceWatchdog_.start();
    }
}

void TServiceNotifier::Stopping()
{
    if (stopping_)
        return;
    stopping_ = true;
    statusTimer_.stop();
    Send("STOPPING=1\nSTATUS=Stop Varno Agent");
}

void TServiceNotifier::StatusChanged(const QString& text)
{
    status_ = text;
    // A running timer is not restarted, so changes within one interval collapse into a single send
    // of the latest text.
    if (ready_ && !stopping_ && !statusTimer_.isActive())
        statusTimer_.start();
}

void TServiceNotifier::SendStatus()
{
    if (status_ == sentStatus_ || stopping_)
        return;
    sentStatus_ = status_;
    Send(StatusAssignment(status_));
}

void TServiceNotifier::Tick()
{
    // Half the asked time, as systemd recommends; the tick itself runs far
    // more often.
    if (!ready_ || stopping_ || sinceWatchdog_.elapsed() * 1000 < static_cast<qint64>(watchdogUsec_ / 2))
        return;
    Send("WATCHDOG=1");
    sinceWatchdog_.restart();
}

}  // namespace varno
