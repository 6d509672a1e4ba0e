#pragma once
#include <QAbstractListModel>
#include <QStringList>
#include <QTimer>

namespace varno {

class TEventLog;

// What the log list shows: a copy of the core's event log taken in batches,
// at most every BatchMs, so that thousands of lines a second cost the window
// a few updates rather than one per line.
class TLogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int BatchMs = 50;

    explicit TLogListModel(TEventLog& log, QObject* parent = nullptr);

    // Takes what the log gained since the last batch, now.
    void Sync();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // After each batch, with the log's selected line (-1: none).
    void synced(int selected);

private:
    TEventLog& log_;
    QStringList lines_;
    quint64 seen_ = 0;
    bool reset_ = false;
    QTimer batch_;
};

}  // namespace varno
