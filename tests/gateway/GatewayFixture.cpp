/*
 * Builds the gateway test fixture: an agent over AgentOnPty with its PBX peer, event-loop pumps, a
 * non-blocking TcpClient and a ManualClock. Each wait runs processEvents, so the agent accepts,
 * reads and writes while the test waits. NextToPbx keeps a cursor, taken_, into pbx.Received, so
 * each packet sent to the PBX is taken once; ReplyToLast answers under that packet's sequence
 * number. StartUp chains these two for three start-up exchanges. ManualClock installs its own time
 * through SetClockForTest and removes it when destroyed.
 */
#include "GatewayFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock/Clock.h"

namespace varno::test {

void Pump(int ms) { AgentOnPty::Pump(ms); }

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    // done is checked before each wait, so a condition that already holds returns true at once.
    // With ms 0 and a false condition, it returns false after a single check. Each round processes
    // events for at most 5 ms.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// ---- the agent ---------------------------------------------------------------

GatewayAgent::GatewayAgent(const QByteArray& setLines, const QByteArray& logLines, const QByteArray& timerLines)
    // No poll timer fires by itself either.
    : AgentOnPty("[Set]\n" + setLines + "\n[Log]\n" + logLines +
                 "\n[Timer]\nANInterval=1000000\nSWInterval=1000000\nURInterval=1000000\n"
                 "URIntervalBezDat=1000000\n" +
                 timerLines + "\n")
{
}

// The port is 0 when the form has no gateway.
quint16 GatewayAgent::Port() const { return form->Gateway() ? form->Gateway()->Port() : 0; }

QByteArray GatewayAgent::NextToPbx(int ms)
{
    // taken_ counts the packets handed out so far. With taken_ at 3, this waits for a fourth
    // packet and returns the one at index 3.
    if (!pbx.WaitFor(taken_ + 1, ms))
        return {};
    return pbx.Received.at(taken_++).Payload;
}

void GatewayAgent::ReplyToLast(const QByteArray& payload)
{
    // LastSeq reads the packet at taken_ - 1, so a NextToPbx that returned a packet must come
    // first. The pump lets the agent read the reply before this returns.
    pbx.Reply(LastSeq(), payload);
    Pump(30);
}

void GatewayAgent::StartUp()
{
    QByteArray config = Bytes({0});
    for (int i = 0; i < 16; ++i)
        config.append(static_cast<char>(i == 4 ? 1 : 0x40 + i));
    const struct {
        QByteArray request, reply;
    } steps[] = {
        {Bytes({13}), config},
        {Bytes({2}), Bytes({0, 3, 0x12, 30, 0, 0, 0, 0})},
        {Bytes({0, 14, 0}), Bytes({0, 14, 0, 1, 2, 3, 4, 2, 10, 0, 0})},
    };
    for (const auto& step : steps) {
        Tick();
        // Each step ticks once so the agent sends its next start-up request. A mismatch throws, so
        // the test stops instead of going on with the agent in an unexpected state.
        if (NextToPbx() != step.request)
            throw std::runtime_error("start-up request not sent");
        ReplyToLast(step.reply);
    }
}

int GatewayAgent::CountTag(const QString& tag) const
{
    int n = 0;
    for (const QString& line : LogLines())
        n += line.startsWith(tag + " ") ? 1 : 0;
    return n;
}

// ---- a client ------------------------------------------------------------------

namespace {

// A socket address for a numeric IPv4 or IPv6 address.
bool socketAddress(const char* text, quint16 port, sockaddr_storage* out, socklen_t* length)
{
    *out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    // IPv4 is tried first, then IPv6. Because out is zeroed, unused fields stay 0. A host name
    // fails both and yields false.
    if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

bool TcpClient::Start(quint16 port, const char* to, const char* from)
{
    Close();
    sockaddr_storage target{}, source{};
    socklen_t targetLength = 0, sourceLength = 0;
    // A null from leaves the source to the system. A bad address on either side returns false
    // before any socket is opened.
    if (!socketAddress(to, port, &target, &targetLength) || (from && !socketAddress(from, 0, &source, &sourceLength)))
        return false;
    fd_ = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Each request leaves at once, also while an earlier one is not yet
    // acknowledged (the agent answers forwarded requests only later).
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding before connect fixes the source address the agent sees.
    if (from && ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sourceLength) != 0)
        return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&target), targetLength) == 0)
        return true;
    // A non-blocking connect normally reports EINPROGRESS, which counts as started.
    return errno == EINPROGRESS;
}

bool TcpClient::Connect(quint16 port, const char* to, const char* from)
{
    if (!Start(port, to, from))
        return false;
    // POLLOUT signals that the connect has finished, whether it worked or not, so SO_ERROR is read
    // afterwards to tell which.
    const bool writable = PumpUntil([this]() {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
    });
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    Pump(10);  // the agent accepts
    return writable && error == 0;
}

bool TcpClient::ClosedByPeer(int ms)
{
    return PumpUntil(
        [this]() {
            char c = 0;
            // MSG_PEEK leaves any byte for Receive. A return of 0 means an orderly close, and any
            // error other than EAGAIN, such as a reset, also counts as closed. Pending data means
            // still open.
            const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        ms);
}

bool TcpClient::Send(const QByteArray& bytes)
{
    qsizetype off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.constData() + off, static_cast<size_t>(bytes.size() - off), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN)
                return false;
            // The send buffer is full: pump so the agent reads, then retry the rest.
            Pump(1);
            continue;
        }
        off += n;
    }
    return true;
}

void TcpClient::Poll()
{
    if (fd_ < 0)
        return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        // The loop reads until nothing is left (-1 with EAGAIN) or the peer has closed (0), so all
        // queued bytes are gathered.
        if (n <= 0)
            return;
        received_.append(buf, n);
    }
}

QByteArray TcpClient::Receive(int ms)
{
    PumpUntil(
        [this]() {
            Poll();
            return !received_.isEmpty();
        },
        ms);
    QByteArray out;
    // Swapping empties received_, so the next Receive starts fresh. If the wait timed out, the
    // result is empty.
    out.swap(received_);
    return out;
}

bool TcpClient::Silent(int ms)
{
    QElapsedTimer t;
    t.start();
    // do-while runs at least once, so Silent(0) still polls one time.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Poll();
    } while (t.elapsed() < ms);
    return received_.isEmpty();
}

void TcpClient::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// ---- the clock -------------------------------------------------------------------

ManualClock::ManualClock(double start) : now_(start)
{
    // The lambda captures this; the destructor clears it before the object goes away.
    SetClockForTest([this]() { return now_; });
}

ManualClock::~ManualClock() { SetClockForTest({}); }

// now_ keeps the clock's own unit, so milliseconds are divided by MsPerDay before they are added.
void ManualClock::AddMs(double ms) { now_ += ms / MsPerDay; }

}  // namespace varno::test
