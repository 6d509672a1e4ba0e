/*
 * Parses the IPAllow list into address and prefix pairs, answers whether an address lies in any of
 * them, and limits refusal reports per address text. SetAllowed resets both the networks and the
 * report table, so it must come before Allows; restricted_ records that the list named anything,
 * even when no entry parsed.
 */
#include "agent/gateway/ClientFence.h"

#include <QRegularExpression>

namespace varno {

void TClientFence::SetAllowed(const QString& list, QStringList* problems)
{
    networks_.clear();
    lastReport_.clear();
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = list.split(separators, Qt::SkipEmptyParts);
    restricted_ = !entries.isEmpty();
    for (const QString& entry : entries) {
        QPair<QHostAddress, int> network;
        if (entry.contains(QLatin1Char('/'))) {
            network = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress address(entry);
            network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        // parseSubnet fails with a null address and prefix -1; an unreadable lone address is null.
        if (network.first.isNull() || network.second < 0) {
            if (problems)
                problems->append(
                    QStringLiteral("IPAllow entry \"%1\" is neither an address nor a network; left out").arg(entry));
            continue;
        }
        networks_.append(network);
    }
}

bool TClientFence::Allows(const QHostAddress& address) const
{
    if (!restricted_)
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QHostAddress plain = isV4 ? QHostAddress(v4) : address;
    for (const auto& network : networks_) {
        if (plain.isInSubnet(network))
            return true;
    }
    return false;
}

bool TClientFence::ShouldReport(const QString& address, qint64 nowMs)
{
    // Addresses not refused for a minute are forgotten, so that a scan from
    // many addresses cannot grow the table without end.
    if (lastReport_.size() > 1024) {
        // erase returns the following iterator, so only entries refused within the last minute are
        // stepped past.
        for (auto it = lastReport_.begin(); it != lastReport_.end();)
            it = nowMs - it.value() >= ReportIntervalMs ? lastReport_.erase(it) : std::next(it);
        // Still more: a few extra log lines cost less than an unbounded table.
        if (lastReport_.size() > 4096)
            lastReport_.clear();
    }
    const auto it = lastReport_.constFind(address);
    if (it != lastReport_.constEnd() && nowMs - it.value() < ReportIntervalMs)
        return false;
    // Storing the time of each report spaces the reports: refusals at 0, 30000 and 60000 ms log at
    // 0 and 60000.
    lastReport_.insert(address, nowMs);
    return true;
}

}  // namespace varno
