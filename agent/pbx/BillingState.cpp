/*
 * Keeps the billing download's position in a small text file beside the billing file.
 * BillingStatePath derives the file's hidden name. SaveBillingState writes the last written
 * record, the held record and the ask-again flag as three key lines, records in hex, into a
 * temporary file, syncs it and renames it over the old one. LoadBillingState reads those lines
 * back and accepts the state only when all three keys came through well formed. Hex lets any
 * record byte, line ends included, sit on one line; the saver and the loader share the key
 * constants, so both must change together.
 */
#include "agent/pbx/BillingState.h"

#include "agent/pbx/BillingFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varno {
namespace {

// The header starts with ';', so the loader skips it like any comment line.
const QByteArray kHeader = "; Varno Agent: where the billing download stands. Rewritten after every record.\n";
const QByteArray kLastKey = "Last=";
const QByteArray kHeldKey = "Held=";
const QByteArray kAskKey = "AskAgain=";
// The header, a record of a packet's length in hex and the flag: a file
// far larger than this is not ours.
constexpr qint64 kMaxStateBytes = 8192;

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

QString BillingStatePath(const QString& billingFile)
{
    const QFileInfo info(billingFile);
    // Example: "/var/uct/DATA.NEW" gives "/var/uct/.DATA.NEW.state"; a bare "DATA.NEW" has the
    // path ".", so it gives "./.DATA.NEW.state".
    const QString name = QLatin1Char('.') + info.fileName() + QStringLiteral(".state");
    return info.path() + QLatin1Char('/') + name;
}

std::optional<TBillingState> LoadBillingState(const QString& path, QString* error)
{
    error->clear();
    QFile file(path);
    // A missing file is none with an empty error, which tells the caller there is no state yet
    // rather than a failure.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte past the limit is read, so a file of exactly 8192 bytes passes and a larger one is
    // refused without reading it whole.
    const QByteArray text = file.read(kMaxStateBytes + 1);
    if (text.size() > kMaxStateBytes) {
        *error = QStringLiteral("%1: larger than a billing state").arg(path);
        return std::nullopt;
    }
    TBillingState state;
    bool haveLast = false, haveHeld = false, haveAsk = false;
    // fromHex skips what is not hex: the text must turn back into itself.
    auto takeHex = [](const QByteArray& hex, QByteArray& out) {
        out = QByteArray::fromHex(hex);
        // An odd digit count or any non-hex character does not come back the same and is refused;
        // upper-case hex passes, since it is compared in lower case. An empty value gives an empty
        // record, which is how an empty Held reads back.
        return out.toHex() == hex.toLower();
    };
    // Unknown lines are ignored, and a key given twice takes its last line.
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith(kLastKey)) {
            haveLast = takeHex(line.mid(kLastKey.size()), state.LastWritten);
        } else if (line.startsWith(kHeldKey)) {
            haveHeld = takeHex(line.mid(kHeldKey.size()), state.Held);
        } else if (line == kAskKey + '0' || line == kAskKey + '1') {
            state.AskAgain = line.endsWith('1');
            haveAsk = true;
        }
    }
    // Only a whole file counts: a state that lost a line would point the
    // download at the wrong record.
    if (!haveLast || !haveHeld || !haveAsk) {
        *error = QStringLiteral("%1: damaged").arg(path);
        return std::nullopt;
    }
    return state;
}

bool SaveBillingState(const QString& path, const TBillingState& state, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary lies in the target's folder, so the rename stays on one file system and
    // replaces the old file in one step.
    const QByteArray temporary = target + ".new";
    const QByteArray text = kHeader + kLastKey + state.LastWritten.toHex() + '\n' + kHeldKey + state.Held.toHex() +
                            '\n' + kAskKey + (state.AskAgain ? '1' : '0') + '\n';
    // O_TRUNC drops whatever a run that died before its rename left in the temporary.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError("cannot create", QFile::decodeName(temporary));
        return false;
    }
    bool ok = WriteAllTo(fd, text.constData(), text.size());
    if (!ok)
        *error = systemError("cannot write", QFile::decodeName(temporary));
    if (ok && ::fsync(fd) != 0) {
        *error = systemError("cannot sync", QFile::decodeName(temporary));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *error = systemError("cannot close", QFile::decodeName(temporary));
        ok = false;
    }
    // The rename runs only after write, sync and close all succeeded, so the target never names
    // bytes that may not be on disk.
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        *error = systemError("cannot rename over", path);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself must reach the disk before the record's read is
    // taken as settled.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not make the save fail.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace varno
