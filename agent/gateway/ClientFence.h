#pragma once
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace varno {

// Which remote addresses may use the gateway: the addresses and CIDR
// networks of the setting IPAllow, commas or blanks between them. An empty
// list lets everyone in. An entry that is neither is reported and left out;
// a list with no valid entry at all lets nobody in, since whoever wrote it
// meant to fence the gateway.
class TClientFence {
public:
    // Problems: one text per entry left out.
    void SetAllowed(const QString& list, QStringList* problems);
    bool AllowsNobody() const { return restricted_ && networks_.isEmpty(); }
    // IPv4 clients of the dual-stack server arrive as IPv4-mapped IPv6
    // addresses; they are matched as IPv4.
    bool Allows(const QHostAddress& address) const;
    // Whether a refusal of this address is to be logged now: once per
    // address per minute at most. `nowMs` is a monotonic clock.
    bool ShouldReport(const QString& address, qint64 nowMs);

    static constexpr qint64 ReportIntervalMs = 60000;

private:
    bool restricted_ = false;
    QList<QPair<QHostAddress, int>> networks_;
    QHash<QString, qint64> lastReport_;
};

}  // namespace varno
