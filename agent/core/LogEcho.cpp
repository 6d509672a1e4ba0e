#include "agent/core/LogEcho.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno {

TLogEcho::TLogEcho(int fd, QObject* parent) : QObject(parent), fd_(fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        gone_ = true;
        return;
    }
    isSocket_ = S_ISSOCK(st.st_mode);
    // A pipe or terminal is opened once more, non-blocking, so that the
    // shared description (the shell's terminal, say) keeps its own mode. A
    // socket (the journal's stream) is written with MSG_DONTWAIT; a regular
    // file never waits for a reader.
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (own >= 0) {
            fd_ = own;
            ownsFd_ = true;
        } else {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

TLogEcho::~TLogEcho()
{
    Flush();
    writable_.reset();
    if (ownsFd_)
        ::close(fd_);
}

bool TLogEcho::TakeDropNote(qsizetype room)
{
    if (dropped_ == 0)
        return true;
    const QByteArray note = "(" + QByteArray::number(dropped_) +
                            " lines of the log were not copied here: this output was not being read)\n";
    if (buffer_.size() + note.size() + room > BufferLimit)
        return false;
    buffer_ += note;
    dropped_ = 0;
    return true;
}

void TLogEcho::Append(const QByteArray& line)
{
    if (gone_)
        return;
    if (!TakeDropNote(line.size()) || buffer_.size() + line.size() > BufferLimit) {
        ++dropped_;
        return;
    }
    buffer_ += line;
}

void TLogEcho::Flush()
{
    qsizetype done = 0;
    while (!gone_ && done < buffer_.size()) {
        const char* p = buffer_.constData() + done;
        const size_t left = static_cast<size_t>(buffer_.size() - done);
        const ssize_t n = isSocket_ ? ::send(fd_, p, left, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, p, left);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The reader has gone or the stream failed: nothing more goes there.
        gone_ = true;
    }
    buffer_.remove(0, done);
    if (gone_) {
        buffer_.clear();
    } else if (buffer_.isEmpty() && dropped_ > 0) {
        // Drained: the count of what was lost goes out now, not with the
        // next line, which may be long in coming.
        TakeDropNote(0);
        Flush();
        return;
    }
    WatchWritable(!gone_ && !buffer_.isEmpty());
}

bool TLogEcho::Blocked() const { return writable_ && writable_->isEnabled(); }

void TLogEcho::WatchWritable(bool on)
{
    if (!on) {
        if (writable_)
            writable_->setEnabled(false);
        return;
    }
    if (!QCoreApplication::instance())
        return;
    if (!writable_) {
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        connect(writable_.get(), &QSocketNotifier::activated, this, &TLogEcho::Flush);
    }
    writable_->setEnabled(true);
}

}  // namespace varno
