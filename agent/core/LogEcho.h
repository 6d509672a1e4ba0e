#pragma once
#include <QByteArray>
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace varno {

// The log's copy on a stream such as standard error. Writing never blocks
// the agent: a pipe nobody reads (a stalled supervisor, a pager left
// waiting) would otherwise stop the event loop with the first full write.
// Lines wait in a buffer of at most BufferLimit bytes and go out whenever
// the stream takes them; a line that finds the buffer full is dropped and
// counted, and once there is room again one line says how many were lost.
// A stream whose reader has gone (EPIPE) is given up.
class TLogEcho : public QObject {
public:
    static constexpr int BufferLimit = 256 * 1024;

    // `fd` stays open and owned by the caller.
    explicit TLogEcho(int fd, QObject* parent = nullptr);
    ~TLogEcho() override;

    // One whole line, its line break included.
    void Append(const QByteArray& line);
    // Writes what the stream takes now; the rest follows when it has room.
    void Flush();
    // Bytes still waiting to be written.
    qsizetype Waiting() const { return buffer_.size(); }
    // The stream took less than it was given and is watched for room.
    bool Blocked() const;

private:
    // Puts the note of dropped lines into the buffer when it fits with
    // `room` bytes more; false when it does not.
    bool TakeDropNote(qsizetype room);
    void WatchWritable(bool on);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool isSocket_ = false;
    bool gone_ = false;
    QByteArray buffer_;
    long long dropped_ = 0;
    std::unique_ptr<QSocketNotifier> writable_;
};

}  // namespace varno
