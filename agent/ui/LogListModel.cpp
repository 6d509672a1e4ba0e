/*
 * Mirrors the event log into a list model. Log signals only arm a single-shot timer, and Sync, run
 * when the timer fires or on demand, compares the log's running line total with the last one seen.
 * From that it chooses between appending rows and a full reset.
 */
#include "agent/ui/LogListModel.h"

#include "agent/core/EventLog.h"

namespace varno {

TLogListModel::TLogListModel(TEventLog& log, QObject* parent) : QAbstractListModel(parent), log_(log)
{
    batch_.setSingleShot(true);
    batch_.setInterval(BatchMs);
    connect(&batch_, &QTimer::timeout, this, &TLogListModel::Sync);
    // A running timer is not restarted, so a steady stream of lines still gets a batch every
    // BatchMs rather than waiting for a pause.
    connect(&log_, &TEventLog::logged, this, [this]() {
        if (!batch_.isActive())
            batch_.start();
    });
    connect(&log_, &QAbstractItemModel::modelReset, this, [this]() {
        reset_ = true;
        if (!batch_.isActive())
            batch_.start();
    });
    reset_ = true;
    Sync();
}

void TLogListModel::Sync()
{
    batch_.stop();
    const int count = log_.Count();
    const quint64 fresh = log_.TotalLines() - seen_;
    seen_ = log_.TotalLines();
    // fresh counts lines added since the last batch, including ones the log has already dropped.
    // For example, a 1000-line log that gained 1500 gives fresh 1500 >= 1000, so every row is
    // reloaded.
    if (reset_ || fresh >= static_cast<quint64>(count)) {
        // Everything the log holds is new: one reset is cheaper than rows.
        reset_ = false;
        beginResetModel();
        lines_.clear();
        lines_.reserve(count);
        for (int i = 0; i < count; ++i)
            lines_.append(log_.Line(i));
        endResetModel();
    } else if (fresh > 0) {
        const int added = static_cast<int>(fresh);
        beginInsertRows(QModelIndex(), static_cast<int>(lines_.size()), static_cast<int>(lines_.size()) + added - 1);
        for (int i = count - added; i < count; ++i)
            lines_.append(log_.Line(i));
        endInsertRows();
        // The log keeps its newest lines; so does its copy.
        const int surplus = static_cast<int>(lines_.size()) - count;
        if (surplus > 0) {
            beginRemoveRows(QModelIndex(), 0, surplus - 1);
            lines_.erase(lines_.begin(), lines_.begin() + surplus);
            endRemoveRows();
        }
    }
    emit synced(log_.Selected());
}

int TLogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TLogListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= lines_.size())
        return {};
    return lines_.at(index.row());
}

}  // namespace varno
