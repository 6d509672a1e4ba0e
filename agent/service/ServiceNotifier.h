#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace varno {

class TEventLog;

// Tells systemd how the service is doing (sd_notify): STATUS while it starts,
// READY once start-up has run, the status line's text as it changes, STOPPING
// when the stop begins, and, when systemd asks for a watchdog, WATCHDOG from
// the tick, so that a stalled event loop gets the agent restarted. Made only
// in service mode; without NOTIFY_SOCKET nothing is sent.
class TServiceNotifier : public QObject {
    Q_OBJECT
public:
    // Status texts go out at most this often: the status line changes with
    // every log line.
    static constexpr int StatusIntervalMs = 500;

    TServiceNotifier(TEventLog& log, QTimer& tick, QObject* parent = nullptr);

    void Starting();
    void Ready();
    void Stopping();

    // The watchdog time systemd asked for; 0 for none.
    uint64_t WatchdogUsec() const { return watchdogUsec_; }

private:
    void StatusChanged(const QString& text);
    void SendStatus();
    void Tick();
    void Send(const QByteArray& state);
    static QByteArray StatusAssignment(QString text);

    TEventLog& log_;
    bool ready_ = false;
    bool stopping_ = false;
    QString status_;
    QString sentStatus_;
    QTimer statusTimer_;
    uint64_t watchdogUsec_ = 0;
    QElapsedTimer sinceWatchdog_;
};

}  // namespace varno
