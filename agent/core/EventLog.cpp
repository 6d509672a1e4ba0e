/*
 * Keeps the newest MaxLines log lines as a list model for views, alongside a status line that
 * every logged entry also updates. When an echo descriptor is set, each new line is also gathered
 * in a TLogEcho. A single-shot timer writes the gathered lines out in batches, unless the event
 * loop is absent or the backlog is large.
 */
#include "agent/core/EventLog.h"

#include <QCoreApplication>
#include <cmath>

#include "agent/core/LogEcho.h"
#include "platform/clock/Clock.h"

namespace varno {

TEventLog::TEventLog(QObject* parent) : QAbstractListModel(parent) {}

// Lines still gathered reach the stream before the log goes.
TEventLog::~TEventLog() { FlushEcho(); }

void TEventLog::SetEcho(int fd)
{
    // What was gathered for the old descriptor is written before the echo is replaced; the timer
    // is made once and kept across later calls.
    FlushEcho();
    delete echo_;
    echo_ = fd >= 0 ? new TLogEcho(fd, this) : nullptr;
    if (echo_ && !echoTimer_) {
        echoTimer_ = new QTimer(this);
        echoTimer_->setSingleShot(true);
        echoTimer_->setInterval(EchoDelayMs);
        connect(echoTimer_, &QTimer::timeout, this, &TEventLog::FlushEcho);
    }
}

void TEventLog::FlushEcho()
{
    if (echo_)
        echo_->Flush();
}

QString TEventLog::TimeText(double dateTime)
{
    // Milliseconds of the day; the tenths digit is cut, not rounded.
    double dayPart = dateTime - std::floor(dateTime);
    long long ms = std::llround(dayPart * MsPerDay);
    // Rounding up to the next midnight is held at 23:59:59.9, so the hour stays below 24.
    if (ms >= 86400000LL)
        ms = 86400000LL - 1;
    // Example: ms 45296789 gives 12, 34, 56 and 7, so "12:34:56.7".
    const int h = static_cast<int>(ms / 3600000), m = static_cast<int>(ms / 60000 % 60),
              s = static_cast<int>(ms / 1000 % 60), tenth = static_cast<int>(ms % 1000 / 100);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%d", h, m, s, tenth);
    return QString::fromLatin1(buf);
}

void TEventLog::ShowStatus(const QString& tag, const QString& text)
{
    SetStatusText(tag + QLatin1String("     ") + text);
}

void TEventLog::SetStatusText(const QString& text)
{
    status_ = text;
    emit statusChanged(status_);
}

void TEventLog::LogLine(const QString& tag, const QString& text)
{
    ShowStatus(tag, text);
    QString line = TimeText(Now());
    line.reserve(line.size() + 3 + tag.size() + text.size());
    line += QLatin1String("  ");
    line += tag;
    line += QLatin1Char(' ');
    line += text;

    // An empty list without selection counts as being on its last line; a
    // non-empty list without selection does not.
    const bool onLast = selected_ == Count() - 1;

    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    lines_.push_back(line);
    ++total_;
    endInsertRows();
    if (echo_) {
        // The timer may be null when SetEcho's first call gave -1, hence the check below.
        echo_->Append(line.toUtf8() + '\n');
        // Without a running event loop (start-up, shutdown) or with much
        // gathered, the lines go out at once; a blocked stream goes on by
        // itself when it has room.
        const bool now = echo_->Waiting() > 65536 || !echoTimer_ || !QCoreApplication::instance();
        // A blocked echo is left to its own write notifier; starting the timer would only retry a
        // full stream.
        if (!echo_->Blocked()) {
            if (now)
                FlushEcho();
            else if (!echoTimer_->isActive())
                echoTimer_->start();
        }
    }
    // A selection on the last line follows the new line, so the view keeps to the tail.
    if (onLast) {
        selected_ = Count() - 1;
        emit selectionChanged(selected_);
    }

    if (Count() > MaxLines) {
        const int remembered = selected_;
        beginRemoveRows(QModelIndex(), 0, 0);
        lines_.pop_front();
        endRemoveRows();
        // Rows shift up by one; a selection on the dropped first line (0) becomes -1.
        selected_ = remembered < 0 ? -1 : remembered - 1;
        emit selectionChanged(selected_);
    }
    emit logged(tag, text);
}

void TEventLog::Select(int index)
{
    selected_ = (index >= 0 && index < Count()) ? index : -1;
    emit selectionChanged(selected_);
}

void TEventLog::Clear()
{
    beginResetModel();
    lines_.clear();
    endResetModel();
    // TotalLines is left as it is, so a batching view still counts correctly after a clear.
    selected_ = -1;
    emit selectionChanged(selected_);
}

int TEventLog::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TEventLog::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count())
        return {};
    return Line(index.row());
}

}  // namespace varno
