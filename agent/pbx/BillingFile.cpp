#include "agent/pbx/BillingFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varno {
namespace {

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A record is at most a packet's payload; the tail read for the last line
// covers it with room to spare.
constexpr off_t kTailBytes = 4096;

}  // namespace

bool WriteAllTo(int fd, const char* data, qsizetype length)
{
    const char* p = data;
    qsizetype left = length;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool AppendRecordToFile(const QString& path, const QByteArray& record, QString* error, bool* endedCutLine)
{
    if (endedCutLine)
        *endedCutLine = false;
    const QByteArray name = QFile::encodeName(path);
    // Read access for the one byte that tells whether the last line ended.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError("open");
        return false;
    }
    // No second writer may interleave with this record. A lock held by
    // another program (a reader copying the file, say) is not waited for:
    // the append fails now and the record is asked for again, so that the
    // line and the gateway never stop behind someone else's lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? QStringLiteral("the file is locked by another program") : systemError("lock");
        ::close(fd);
        return false;
    }
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;

    QByteArray line;
    if (before > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, before - 1) != 1) {
            *error = systemError("read");
            ::close(fd);
            return false;
        }
        if (last != '\n') {
            line = "\r\n";
            if (endedCutLine)
                *endedCutLine = true;
        }
    }
    line += record;
    line += "\r\n";
    bool ok = WriteAllTo(fd, line.constData(), line.size());
    if (!ok)
        *error = systemError("write");  // EFBIG: the process's file-size limit (SIGXFSZ is ignored)
    if (ok && ::fsync(fd) != 0) {
        *error = systemError("fsync");
        ok = false;
    }
    if (!ok && before >= 0) [[maybe_unused]]
        int r = ::ftruncate(fd, before);
    if (::close(fd) != 0 && ok) {
        *error = systemError("close");
        ok = false;
    }
    if (!ok && endedCutLine)
        *endedCutLine = false;
    return ok;
}

std::optional<QByteArray> LastRecordInFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t from = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
        tail.resize(static_cast<qsizetype>(st.st_size - from));
        const ssize_t n = ::pread(fd, tail.data(), static_cast<size_t>(tail.size()), from);
        tail.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
    }
    ::close(fd);
    // Only a line with its end is a record; a cut one after it is not.
    const qsizetype end = tail.lastIndexOf('\n');
    if (end < 0)
        return std::nullopt;
    const qsizetype start = end > 0 ? tail.lastIndexOf('\n', end - 1) + 1 : 0;
    if (start == 0 && tail.size() == kTailBytes)
        return std::nullopt;  // a line longer than any record: not one of ours
    QByteArray line = tail.mid(start, end - start);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

}  // namespace varno
