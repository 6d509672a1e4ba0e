/*
 * Implements TComm on a non-blocking descriptor: Open resolves the device name to a path, opens
 * and locks the line, then ApplyLineSettings programs it through termios, or through
 * SetArbitraryRate for rates that have no speed constant. StartWatching attaches a QSocketNotifier
 * whose activations reach InputReady, which disables the notifier while OnRxChar runs and uses
 * inHandler_ and the shared alive_ flag so a handler may close, reopen or even destroy the port.
 * Failures found while watching go through ReportFailure to OnLineLost, or through ReportError to
 * OnCommError or qWarning. The setters go through ChangeSetting, so a change the line refuses also
 * restores the stored value.
 */
#include "platform/serial/Comm.h"
#include "platform/serial/ArbitraryRate.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace varno {
namespace {

QString& ComPattern()
{
    // A function-local static, made on first use and shared by every TComm; SetComDevicePattern
    // replaces it for all ports at once.
    static QString pattern = QStringLiteral("/dev/ttyS%1");
    return pattern;
}

// Only the four rates without a termios constant give nullopt, which ApplyLineSettings takes as
// the signal to use SetArbitraryRate.
std::optional<speed_t> TermiosSpeed(TBaudRate rate)
{
    switch (rate) {
    case TBaudRate::br110: return B110;
    case TBaudRate::br300: return B300;
    case TBaudRate::br600: return B600;
    case TBaudRate::br1200: return B1200;
    case TBaudRate::br2400: return B2400;
    case TBaudRate::br4800: return B4800;
    case TBaudRate::br9600: return B9600;
    case TBaudRate::br19200: return B19200;
    case TBaudRate::br38400: return B38400;
    case TBaudRate::br57600: return B57600;
    case TBaudRate::br115200: return B115200;
    case TBaudRate::br14400:
    case TBaudRate::br56000:
    case TBaudRate::br128000:
    case TBaudRate::br256000: break;
    }
    return std::nullopt;
}

// Only da4 has no character size; ApplyLineSettings refuses it with EINVAL before it touches the
// line.
std::optional<tcflag_t> TermiosCharSize(TDataBits bits)
{
    switch (bits) {
    case TDataBits::da5: return CS5;
    case TDataBits::da6: return CS6;
    case TDataBits::da7: return CS7;
    case TDataBits::da8: return CS8;
    case TDataBits::da4: break;
    }
    return std::nullopt;
}

long long MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example tv_sec 5 and tv_nsec 250000000 give 5250 ms; the monotonic clock keeps the write
    // timeout unaffected by changes to the wall clock.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void CloseQuietly(int fd)
{
    // errno is kept as the failed call left it, so code that reads it after the cleanup still sees
    // the original cause.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

TComm::TComm() : alive_(std::make_shared<bool>(true)) {}

// Clearing alive_ before Close lets an InputReady frame still on the stack, when OnRxChar
// destroyed the port, see that the object is gone and return without touching members.
TComm::~TComm()
{
    *alive_ = false;
    Close();
}

void TComm::SetDeviceName(const QString& name)
{
    // Setting the same name on an open port is accepted; only a different name is refused.
    if (Enabled() && name != deviceName_)
        throw ECommError(CommErrorText::AlreadyOpen, EBUSY,
                         QStringLiteral("the device cannot change while the port is open"));
    deviceName_ = name;
}

QString TComm::DevicePath(const QString& name)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    // "/dev/pts/4" is returned unchanged, "COM3" becomes the pattern with 2 (by default
    // "/dev/ttyS2"), while "COM0" fails n >= 1 and falls through to "/dev/COM0", and "ttyUSB0"
    // becomes "/dev/ttyUSB0".
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const auto match = com.match(name);
    if (match.hasMatch()) {
        bool ok = false;
        const int n = match.captured(1).toInt(&ok);
        if (ok && n >= 1)
            return ComPattern().arg(n - 1);
    }
    return QStringLiteral("/dev/") + name;
}

void TComm::SetComDevicePattern(const QString& pattern) { ComPattern() = pattern; }

QString TComm::ComDevicePattern() { return ComPattern(); }

// On an open port a refused change leaves both the line and the value as
// they were, so that BaudRate() always tells what the line runs.
template <typename T>
static void ChangeSetting(T& field, T value, const std::function<void()>& apply)
{
    // The new value is stored before apply runs because ApplyLineSettings reads the members; on
    // any exception the old value goes back and the exception continues to the caller.
    const T previous = field;
    field = value;
    try {
        apply();
    } catch (...) {
        field = previous;
        throw;
    }
}

void TComm::SetBaudRate(TBaudRate rate)
{
    // On a closed port ApplyIfOpen does nothing, so the value is only kept until Open.
    ChangeSetting(baudRate_, rate, [this] { ApplyIfOpen(); });
}

void TComm::SetDataBits(TDataBits bits)
{
    ChangeSetting(dataBits_, bits, [this] { ApplyIfOpen(); });
}

void TComm::SetStopBits(TStopBits bits)
{
    ChangeSetting(stopBits_, bits, [this] { ApplyIfOpen(); });
}

void TComm::SetParity(TParity parity)
{
    ChangeSetting(parity_, parity, [this] { ApplyIfOpen(); });
}

void TComm::ApplyIfOpen()
{
    if (Enabled())
        ApplyLineSettings(fd_);
}

// It takes the descriptor as a parameter because Open calls it before fd_ is set.
void TComm::ApplyLineSettings(int fd) const
{
    // A rate without a speed constant is set afterwards, through the
    // arbitrary-rate interface.
    const auto speed = TermiosSpeed(baudRate_);
    const auto charSize = TermiosCharSize(dataBits_);
    if (!charSize)
        throw ECommError(CommErrorText::ControlBlock, EINVAL,
                         QStringLiteral("the line cannot send %1 data bits").arg(DataBitsValue(dataBits_)));

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw ECommError(CommErrorText::ControlBlock, errno);
    ::cfmakeraw(&tio);
    // No flow control of any kind; the modem lines are not watched.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL makes the line ignore the modem control lines and CREAD turns the receiver on; the
    // character size was cleared by CSIZE above.
    tio.c_cflag |= CLOCAL | CREAD | *charSize;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // Any stop-bit setting other than sb10 selects two stop bits.
    if (stopBits_ != TStopBits::sb10)
        tio.c_cflag |= CSTOPB;
    switch (parity_) {
    case TParity::paNone: break;
    case TParity::paOdd: tio.c_cflag |= PARENB | PARODD; break;
    case TParity::paEven: tio.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is fixed: PARODD makes it a constant 1 (mark), its absence a
    // constant 0 (space).
    case TParity::paMark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TParity::paSpace: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    // A read returns what is there (at least one byte), so that with the
    // descriptor non-blocking "nothing waiting" reads as EAGAIN and a read of
    // 0 bytes means the line has hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // No separate input rate: input runs at the output rate, also after an
    // arbitrary rate left its mark in the input bits.
    tio.c_cflag &= ~CIBAUD;
    // For a standard rate both directions are set to the same constant.
    if (speed && (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0))
        throw ECommError(CommErrorText::ControlBlock, errno);
    if (!speed) {
        // tio still carries the line's present rate; the arbitrary one
        // follows. A driver that refuses it gets the line back as it was.
        termios before{};
        // The raw settings go on first at the line's current rate; SetArbitraryRate then reads
        // them back with TCGETS2 and changes only the speed fields.
        if (::tcgetattr(fd, &before) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
            throw ECommError(CommErrorText::ControlBlock, errno);
        const int rate = BaudRateValue(baudRate_);
        if (!SetArbitraryRate(fd, static_cast<unsigned>(rate))) {
            // errno is saved before the restoring tcsetattr can overwrite it.
            const int err = errno;
            ::tcsetattr(fd, TCSANOW, &before);
            throw ECommError(CommErrorText::ControlBlock, err,
                             QStringLiteral("the line cannot run at %1 baud").arg(rate));
        }
        // Returning here skips the final tcsetattr, which would apply tio with the old rate and
        // undo the arbitrary one.
        return;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw ECommError(CommErrorText::ControlBlock, errno);
}

void TComm::Open()
{
    if (Enabled())
        throw ECommError(CommErrorText::AlreadyOpen, EBUSY, QStringLiteral("the port is open already"));

    const QString path = DevicePath(deviceName_);
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK stops
    // open from waiting and makes later reads non-blocking, and O_CLOEXEC keeps the descriptor out
    // of child processes.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const char* text = CommErrorText::AccessDevice;
        // Permission errors and a busy device get their own texts; every other errno reports as an
        // access failure with the path.
        if (err == EACCES || err == EPERM)
            text = CommErrorText::AccessDenied;
        else if (err == EBUSY)
            text = CommErrorText::AlreadyOpen;
        throw ECommError(text, err, path);
    }
    // Every setup failure closes the descriptor before fd_ is set, so a failed Open leaves the
    // port closed.
    try {
        if (!::isatty(fd))
            throw ECommError(CommErrorText::AccessDevice, ENOTTY, path + QStringLiteral(" is not a serial line"));
        // Another program holding the line (or another port object in this
        // one) keeps it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw ECommError(CommErrorText::AlreadyOpen, errno, path + QStringLiteral(" is in use"));
        ApplyLineSettings(fd);
        // A fresh port starts with empty buffers.
        if (::tcflush(fd, TCIOFLUSH) != 0)
            throw ECommError(CommErrorText::Buffers, errno);
    } catch (...) {
        CloseQuietly(fd);
        throw;
    }
    // fd_ is set only after setup succeeded; this is where Enabled() turns true.
    fd_ = fd;
    ownsFd_ = true;
    StartWatching();
}

void TComm::OpenFd(int fd, bool takeOwnership)
{
    if (Enabled())
        throw ECommError(CommErrorText::AlreadyOpen, EBUSY, QStringLiteral("the port is open already"));
    // F_GETFD fails on a descriptor that is not open, which is reported as EBADF.
    if (fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        throw ECommError(CommErrorText::AccessDenied, EBADF);
    const int flags = ::fcntl(fd, F_GETFL);
    // The existing status flags are kept; only O_NONBLOCK is added.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw ECommError(CommErrorText::Timeouts, errno);
    fd_ = fd;
    // Without ownership Close leaves the descriptor open for whoever owns it.
    ownsFd_ = takeOwnership;
    StartWatching();
}

void TComm::Close()
{
    if (!Enabled())
        return;
    StopWatching();
    if (ownsFd_)
        ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}

void TComm::StartWatching()
{
    // Nothing is watched when MonitorRxChar is off or there is no Qt application object to run an
    // event loop.
    if (!MonitorRxChar || !QCoreApplication::instance())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    // The notifier is the connection's context, so the connection ends with it; the lambda holds
    // its own copy of alive_.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, alive = alive_] {
        if (*alive)
            InputReady();
    });
}

void TComm::StopWatching()
{
    if (!notifier_)
        return;
    // Disabling first stops further activations, even while a deferred deletion is pending.
    notifier_->setEnabled(false);
    // Inside its own signal the notifier may not be destroyed at once.
    if (inHandler_)
        notifier_.release()->deleteLater();
    else
        notifier_.reset();
}

void TComm::InputReady()
{
    QSocketNotifier* const notifier = notifier_.get();
    // inHandler_ stops a nested event loop inside OnRxChar from entering a second time.
    if (!notifier || inHandler_)
        return;
    const int count = InQueCount();
    if (count <= 0) {
        // Readable with nothing to read: the other end is gone (a hang-up,
        // an unplugged adapter). Watching on would only spin.
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout makes poll only report the current state of the descriptor.
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            StopWatching();
            // Watching stops before the report, so OnLineLost may close the port.
            ReportFailure(ECommError(CommErrorText::Read, EIO, QStringLiteral("the line has hung up")));
        }
        return;
    }
    if (!OnRxChar) {
        // Nobody takes the bytes; they stay for a later read.
        notifier->setEnabled(false);
        return;
    }

    // The local copy keeps the flag alive even if the handler destroys this object.
    const std::shared_ptr<bool> alive = alive_;
    notifier->setEnabled(false);
    inHandler_ = true;
    bool stop = false;
    QString failure;
    std::optional<ECommError> commFailure;
    try {
        // An ECommError stops watching; any other std::exception is only reported and watching
        // goes on.
        OnRxChar(this, count);
    } catch (const ECommError& e) {
        stop = true;
        commFailure = e;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // After the object is destroyed no member may be touched, so nothing more is done.
    if (!*alive)
        return;
    inHandler_ = false;
    // The handler may have closed or reopened the port.
    if (notifier_.get() == notifier) {
        if (stop)
            StopWatching();
        else
            notifier->setEnabled(true);
    }
    // Reporting comes last, after the state is restored, so these callbacks may close the port as
    // well.
    if (commFailure)
        ReportFailure(*commFailure);
    else if (!failure.isEmpty())
        ReportError(failure);
}

void TComm::ReportFailure(const ECommError& error)
{
    // Without OnLineLost, a lost device is reported like any other error, through its full
    // message.
    if (OnLineLost && error.DeviceGone())
        OnLineLost(this, error);
    else
        ReportError(error.FullMessage());
}

void TComm::ReportError(const QString& message)
{
    if (OnCommError)
        OnCommError(this, message);
    else
        qWarning("Serial port %s: %s", qPrintable(deviceName_), qPrintable(message));
}

int TComm::Read(void* buffer, int n)
{
    // A closed port or n <= 0 returns 0 without a system call.
    if (!Enabled() || n <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(n));
        if (got > 0)
            return static_cast<int>(got);
        // With VMIN 1, a read of 0 bytes means a hang-up, not an empty buffer.
        if (got == 0)
            throw ECommError(CommErrorText::Read, EIO, QStringLiteral("the line has hung up"));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw ECommError(CommErrorText::Read, errno);
    }
}

int TComm::Write(const void* data, int n)
{
    if (!Enabled())
        throw ECommError(CommErrorText::Write, EBADF, QStringLiteral("the port is not open"));
    const auto* p = static_cast<const unsigned char*>(data);
    int written = 0;
    const long long start = MonotonicMs();
    // A short write continues from where the last one stopped, and EINTR retries at once.
    while (written < n) {
        const ssize_t put = ::write(fd_, p + written, static_cast<size_t>(n - written));
        if (put > 0) {
            written += static_cast<int>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw ECommError(CommErrorText::Write, errno);
        // For example, with WriteTimeout 1000 and 400 ms already spent on a full buffer, poll
        // waits at most 600 ms; a result of 0 or less ends the loop with the partial count.
        const long long left = WriteTimeout - (MonotonicMs() - start);
        if (left <= 0)
            break;  // abandoned without an error, as a timed-out write is
        pollfd pfd{fd_, POLLOUT, 0};
        // An interrupted poll only loops back, which recomputes the time left.
        if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            throw ECommError(CommErrorText::Write, errno);
    }
    return written;
}

bool TComm::PurgeOut() { return Enabled() && ::tcflush(fd_, TCOFLUSH) == 0; }

bool TComm::PurgeIn() { return Enabled() && ::tcflush(fd_, TCIFLUSH) == 0; }

bool TComm::SetDTRState(bool on)
{
    if (!Enabled())
        return false;
    int bits = TIOCM_DTR;
    // TIOCMBIS raises the bit and TIOCMBIC drops it; a pseudo-terminal refuses both, giving false.
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

int TComm::InQueCount() const
{
    if (!Enabled())
        return 0;
    int waiting = 0;
    // A failed FIONREAD counts as nothing waiting, which InputReady takes as its cue to check for
    // a hang-up.
    if (::ioctl(fd_, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

}  // namespace varno
