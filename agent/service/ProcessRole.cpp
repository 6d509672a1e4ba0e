/*
 * Decides from the command line and the environment how this process runs, and tests whether a
 * display can be reached. DecideProcessRole looks only at the argument text, and RunsHeadless adds
 * the check for empty display variables. DisplayReachable goes further: it connects to the Wayland
 * socket first and then to the X socket. When both fail, the reason from the last failure is the
 * one reported.
 */
#include "agent/service/ProcessRole.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace varno {

TProcessRole DecideProcessRole(const QStringList& arguments)
{
    // The command-line tail as one text, the way the system hands it over.
    const QString tail = arguments.mid(1).join(QLatin1Char(' '));
    TProcessRole role;
    // The program's own path is left out by mid(1), so an install path that contains "/service"
    // does not make this process the service.
    role.ServiceMode = tail.contains(QStringLiteral("/service"), Qt::CaseSensitive);
    role.ServiceActive = false;
    return role;
}

bool RunsHeadless(const TProcessRole& role)
{
    // Only empty variables count here; whether a display that is set actually answers is asked
    // separately through DisplayReachable.
    return role.ServiceMode ||
           (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

namespace {

// Connects to a Unix socket; abstract names begin with a zero byte.
bool SocketAnswers(const QByteArray& path, QString* why)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the whole name, so a name of sizeof(sun_path) bytes or more is refused;
    // shorter names keep zero bytes after them because address starts zeroed.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        if (why)
            *why = QStringLiteral("no socket name");
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The length counts only the name's bytes, so an abstract name (leading zero byte) does not
    // take in the zeroed bytes that follow it.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(path.size()));
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!ok && why)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok;
}

}  // namespace

bool DisplayReachable(QString* why)
{
    QString reason;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        // A relative name such as "wayland-0" is looked up in the runtime folder, for example
        // "/run/user/1000/wayland-0".
        const QByteArray path = wayland.startsWith('/') ? wayland : qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
        if (SocketAnswers(path, &reason))
            return true;
        // If DISPLAY is also set and fails below, this reason is replaced by the X one.
        reason = QStringLiteral("Wayland display %1: %2").arg(QString::fromLocal8Bit(path), reason);
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty()) {
        // [host]:number[.screen]; "unix" or no host is this machine.
        static const QRegularExpression form(QStringLiteral("^([^:]*):(\\d+)(\\.\\d+)?$"));
        const QRegularExpressionMatch m = form.match(display);
        // "server:0" is taken on trust; ":0" and "unix:0" go on to the local socket.
        if (m.hasMatch() && !m.captured(1).isEmpty() && m.captured(1) != QLatin1String("unix"))
            return true;
        if (m.hasMatch()) {
            const QByteArray path = "/tmp/.X11-unix/X" + m.captured(2).toLatin1();
            // For ":1.0" the socket is "/tmp/.X11-unix/X1". The abstract name is tried first
            // without keeping its error, and the filesystem socket's error becomes the reason.
            if (SocketAnswers(QByteArray(1, '\0') + path, nullptr) || SocketAnswers(path, &reason))
                return true;
            reason = QStringLiteral("X display %1: %2").arg(display, reason);
        } else {
            reason = QStringLiteral("X display %1: not a display name").arg(display);
        }
    }
    if (wayland.isEmpty() && display.isEmpty())
        reason = QStringLiteral("no display is set");
    if (why)
        *why = reason;
    return false;
}

}  // namespace varno
