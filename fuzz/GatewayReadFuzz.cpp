// Drives the TCP/IP gateway's read path with arbitrary chunks from several
// loopback connections, while the PBX at the other end of a pty answers some
// of the forwarded requests (late, twice, under a wrong sequence number, after
// line noise) and leaves others pending, and checks that
//   - every chunk is one read and one request; one that finds the line free
//     with nothing else waiting goes out at once, unchanged; one longer than
//     a request record is neither forwarded, nor queued, nor answered;
//   - every packet on the line is filed under its sequence number with exactly
//     its bytes, and a client's packet carries bytes that connection sent (a
//     connection that has gone leaves its requests to nobody);
//   - a reply of the PBX reaches exactly the connection whose request it
//     answers, byte for byte, and nothing else reaches anybody meanwhile; a
//     connection that has not sent anything never receives anything;
//   - the agent notices every connection that closes;
//   - afterwards, with the clients gone and the PBX answering, the queue
//     drains, and a fresh connection gets a local answer and a forwarded one.
//
// One agent (conversation, receive side, data model, billing, polls and
// gateway wired as the core wires them) serves every input; each input ends
// with the queue drained and no client connected, so that it starts the next
// one alike. The tick is driven by the input, never by a timer.
//
// Input: byte 0 chooses settings (billing answers, cache, log flags); then
// operations of one byte each (low 3 bits: what, the rest: a parameter),
// some followed by their own bytes:
//   0 chunk      client p&3; length byte L: L bytes, or 200 + 2L when p&4
//   1 request    client p&3 sends the well-formed request the next byte picks
//   2 tick       1 + p&3 ticks
//   3 PBX        takes a packet still unanswered (index p&3) and, by p>>2:
//                0 replies with length byte L and L bytes, 1 with status 0 and
//                the request's bytes, 2 as a working PBX, 3 under another
//                number (offset byte, then as 0), 4 never, 5 with no bytes,
//                6 with this and the next packet's replies in one go, 7 after
//                1 to 8 bytes of line noise; with none unanswered it replies
//                under a number byte nobody asked for (then as 0)
//   4 close      client p&3, abortively when p&4
//   5 connect    client p&3 anew
//   6 poll       the agent queues its own billing, line-state or command-14 poll
//   7 burst      every connected client sends a chunk of length byte L at once
#include "agent/core/Config.h"
#include "agent/core/Conversation.h"
#include "agent/core/EventLog.h"
#include "agent/core/UserPrompt.h"
#include "agent/gateway/ClientSocket.h"
#include "agent/gateway/Gateway.h"
#include "agent/nls/Nls.h"
#include "agent/pbx/Billing.h"
#include "agent/pbx/Data.h"
#include "agent/pbx/Polls.h"
#include "agent/pbx/ReceiveDispatch.h"
#include "agent/serial/CommPax.h"
#include "agent/serial/PortCommands.h"
#include "fuzz/FuzzCheck.h"
#include "platform/serial/PtyPair.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace varno;

constexpr int ClientSlots = 4;
// Whatever the agent is to do within one step it does within this time; a
// longer wait is a stall, and a finding.
constexpr int StallMs = 3000;
constexpr int MaxOperations = 64;
// A poll or the tick never fires by itself.
constexpr int Never = 1 << 30;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Requests as the gateway's clients send them.
const std::vector<QByteArray>& RealRequests()
{
    static const std::vector<QByteArray> requests = {
        Bytes({0, 22, 0}),             // line states
        Bytes({14}),                   // command-14 data
        Bytes({4}),                    // next billing record
        Bytes({5}),                    // the billing record again
        Bytes({0, 5, 3}),              // an item read
        Bytes({0, 5}),                 // the same without its argument
        Bytes({13}),                   // configuration
        Bytes({2}),                    // identification
        Bytes({0, 14, 0}),             // line list
        Bytes({0, 47, 1}),             // an external party's number
        Bytes({0, 1, 2}),              // a message slot
        Bytes({1, 17, 0, 1, 2, 3}),    // a write: every cached answer is suspect
        Bytes({18, 3, 240}),           // a key
        Bytes({0, 22}),                // line states, short
        Bytes({0, 48, 7}),             // an item past the lifetime table
        Bytes({0, 5, 3, 0, 0, 0, 0}),  // longer than the cached one
    };
    return requests;
}

bool PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > StallMs)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

class TSilentPrompt : public TUserPrompt {
public:
    void MessageBox(const QString&, const QString&, Icon) override {}
    bool AskYesNo(const QString&, const QString&) override { return true; }
};

class TInput {
public:
    TInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray Take(size_t n)
    {
        n = std::min(n, size_ - at_);
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(n));
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct TClient {
    int Fd = -1;
    quint16 LocalPort = 0;
    int32_t Handle = -1;  // the agent's handle of the connection
    QString InTag;        // how the agent's log names its requests
    QByteArray Received;
    QList<QByteArray> Sent;
    int Reads = 0;  // requests the agent logged for it
    bool Live() const { return Fd >= 0; }
};

// A packet the agent wrote to the PBX, not yet answered.
struct TPacket {
    uint8_t Seq;
    char Kind;
    QByteArray Payload;
};

class TWorld {
public:
    TWorld()
    {
        if (!dir_.isValid())
            std::abort();
        for (QTimer* t : {&tick_, &an_, &sw_, &sms_, &msg_, &ur_})
            t->setInterval(Never);
        config_.IPPort = 0;
        config_.UctFile = dir_.filePath(QStringLiteral("DATA.NEW"));
        config_.Timer.MaxTick = 3;
        config_.Timer.MaxError = 3;
        config_.Timer.MaxErrorTick = 5;
        config_.Log.TcpIp_In = true;  // each read is counted from its log line
        nls_.SetLanguage(QStringLiteral("Eng"));
        nls_.LoadTexts();
        nls_.CloseLanguageFile();

        // The core's wiring of the parts the gateway's path runs through.
        TPortCommands::PrepareCommPax1(port_);
        port_.OnRxPacket = [this](TCommPax*, int count, const uint8_t* data) {
            ++agentReceived_;
            dispatch_.CommPax1RxPacket(count, data);
        };
        port_.OnRxChr = [this](TCommPax*, uint8_t chr) { conversation_.CommPax1RxChr(chr); };
        port_.OnCommError = [](TComm*, const QString& message) {
            std::fprintf(stderr, "agent's port: %s\n", qPrintable(message));
            std::abort();
        };
        QObject::connect(&conversation_, &TConversation::idleTick, [this]() { polls_.ExpiryChecks(); });
        QObject::connect(&dispatch_, &TReceiveDispatch::clientReply, &gateway_, &TGateway::RelayReply);
        QObject::connect(&dispatch_, &TReceiveDispatch::replyToCache, &gateway_, &TGateway::CacheStore);
        QObject::connect(&data_, &TData::blockChanged, &gateway_, &TGateway::CacheFlush);
        QObject::connect(&log_, &TEventLog::logged, [this](const QString& tag, const QString&) {
            for (TClient& c : clients_) {
                if (c.Live() && tag == c.InTag)
                    ++c.Reads;
            }
        });

        QString error;
        if (!port_.Set(pty_.SlavePath() + QStringLiteral(":19200,N,8,1"), &error))
            std::abort();
        port_.Open();
        pbx_.MaxPacketSize = 512;
        pbx_.OnRxPacket = [this](TCommPax*, int count, const uint8_t* data) { OnPacket(count, data); };
        pbx_.OpenFd(pty_.MasterFd(), false);
        if (!gateway_.Open(0, &error) || !gateway_.Cache().Allocate(110)) {
            std::fprintf(stderr, "gateway not opened: %s\n", qPrintable(error));
            std::abort();
        }
        lastSeq_ = conversation_.SequenceNumber();
        conversation_.QueueStartupRequests();
        Drain();
    }

    void Run(TInput& in)
    {
        QFile::remove(config_.UctFile);  // the records of one input at a time
        const uint8_t settings = in.Byte();
        config_.SendUct = settings & 1;
        config_.ReadUct = settings & 2;
        config_.MaxCache = settings & 4 ? 110 : 0;
        config_.Log.TcpIp_Out = settings & 8;
        config_.Log.Com_In = settings & 16;
        config_.Log.Com_Out = settings & 32;
        config_.Log.Com_LocOut = settings & 64;
        config_.Log.Com_PureIn = settings & 128;
        allSent_.clear();

        for (int op = 0; op < MaxOperations && !in.Done(); ++op) {
            const uint8_t b = in.Byte();
            const int p = b >> 3;
            switch (b & 7) {
            case 0: {
                const int length = in.Byte();
                const QByteArray chunk = in.Take(p & 4 ? 200 + 2 * length : std::max(length, 1));
                if (!chunk.isEmpty())
                    Chunk(p & 3, chunk);
                break;
            }
            case 1: Chunk(p & 3, RealRequests()[in.Byte() % RealRequests().size()]); break;
            case 2:
                for (int i = 0; i <= (p & 3); ++i)
                    Tick();
                break;
            case 3: Answer(in, p & 3, p >> 2); break;
            case 4: Close(p & 3, p & 4); break;
            case 5: Connect(p & 3); break;
            case 6:
                switch (p % 3) {
                case 0: polls_.TimerURTimer(conversation_); break;
                case 1: polls_.TimerANTimer(conversation_); break;
                default: polls_.TimerSWTimer(conversation_); break;
                }
                break;
            default: Burst(in.Take(std::max<int>(in.Byte(), 1))); break;
            }
            CheckState();
        }
        Finish();
    }

private:
    // ---- the PBX's end -------------------------------------------------------

    void OnPacket(int count, const uint8_t* data)
    {
        CHECK(count >= 1);
        const QByteArray payload(reinterpret_cast<const char*>(data + 1), count - 1);
        // Every packet is filed under its number, with the bytes it carries.
        const TRequest* filed = conversation_.PendingTable().Find(data[0]);
        CHECK(filed);
        CHECK(QByteArray(reinterpret_cast<const char*>(filed->Payload), filed->PayloadLen) == payload);
        if (filed->Kind == 'T') {
            CHECK(payload.size() >= 1 && payload.size() <= TRequest::MaxPayload);
            if (filed->Handle == TGateway::NoClient) {
                CHECK(allSent_.contains(payload));
            } else {
                const TClient* owner = ClientOf(filed->Handle);
                CHECK(owner);
                CHECK(owner->Sent.contains(payload));
            }
        }
        unanswered_.push_back({data[0], filed->Kind, payload});
        ++pbxReceived_;
    }

    // What a PBX that works answers to each kind of request.
    static QByteArray GoodReply(const TPacket& packet, int variant)
    {
        switch (packet.Kind) {
        case 'C': {
            // A PBX the agent works with: byte 4 is 1, byte 5 is 0.
            QByteArray config = Bytes({0});
            for (int i = 0; i < 16; ++i)
                config.append(static_cast<char>(i == 4 ? 1 : i == 5 ? 0 : 0x40 + i));
            return config;
        }
        case 'I': return Bytes({0, 3, 0x12, 30, 0, 0, 0, 0});
        case 'V': return Bytes({0, 14, 0, 1, 2, 3, 4, 2, 10, 0, 0});
        case 'A': return Bytes({0, 22, 0, 1, 0, 2, 0, 3, static_cast<uint8_t>(variant)});
        case 'X': return Bytes({0, 1, 2, 3, 4, 5, 6, static_cast<uint8_t>(variant)});
        case 'U':
            return Bytes({0}) + QByteArrayLiteral("2024-05-14 08:03 101 0601234567 00:02:17 3.5") +
                   QByteArray::number(variant % 10);
        case 'T': return Bytes({0}) + packet.Payload + QByteArrayLiteral("OK");
        default: return Bytes({0});
        }
    }

    // Answers packets; checks that each reply reaches exactly its client.
    void Answer(TInput& in, int which, int manner)
    {
        struct TReply {
            uint8_t Seq;
            QByteArray Payload;
        };
        std::vector<TReply> replies;
        QByteArray noise;
        auto take = [&](int index) {
            const size_t at = static_cast<size_t>(index) % unanswered_.size();
            TPacket packet = unanswered_[at];
            unanswered_.erase(unanswered_.begin() + static_cast<std::ptrdiff_t>(at));
            return packet;
        };
        if (unanswered_.empty()) {
            // A reply nobody asked for, under any number.
            const uint8_t seq = in.Byte();
            replies.push_back({seq, in.Take(in.Byte())});
        } else {
            const TPacket packet = take(which);
            switch (manner) {
            case 0: replies.push_back({packet.Seq, in.Take(in.Byte())}); break;
            case 1: replies.push_back({packet.Seq, Bytes({0}) + packet.Payload}); break;
            case 2: replies.push_back({packet.Seq, GoodReply(packet, in.Byte())}); break;
            case 3: {
                const uint8_t seq = packet.Seq + 1 + in.Byte();
                replies.push_back({seq, in.Take(in.Byte())});
                break;
            }
            case 4: return;  // never answered
            case 5: replies.push_back({packet.Seq, QByteArray()}); break;
            case 6:
                // Two replies in one read of the line.
                replies.push_back({packet.Seq, GoodReply(packet, 0)});
                if (!unanswered_.empty()) {
                    const TPacket second = take(0);
                    replies.push_back({second.Seq, GoodReply(second, 1)});
                }
                break;
            default:
                // Line noise outside any packet first; never a frame's start.
                noise = in.Take(1 + in.Byte() % 8).replace('\xEE', '\xE0');
                replies.push_back({packet.Seq, GoodReply(packet, 2)});
                break;
            }
        }

        // Who is to get what: a reply goes to the connection of the request
        // filed under its number, once.
        PollClients();
        std::array<QByteArray, ClientSlots> expected;
        std::array<qsizetype, ClientSlots> before{};
        for (int i = 0; i < ClientSlots; ++i)
            before[i] = clients_[i].Received.size();
        std::vector<uint8_t> taken;
        for (const TReply& r : replies) {
            const TRequest* filed = conversation_.PendingTable().Find(r.Seq);
            if (!filed || std::find(taken.begin(), taken.end(), r.Seq) != taken.end())
                continue;
            taken.push_back(r.Seq);
            if (filed->Kind != 'T' || filed->Handle == TGateway::NoClient)
                continue;
            const TClient* owner = ClientOf(filed->Handle);
            CHECK(owner);
            expected[static_cast<size_t>(owner - clients_.data())] += r.Payload;
        }

        if (!noise.isEmpty())
            pbx_.Write(noise.constData(), static_cast<int>(noise.size()));
        for (const TReply& r : replies)
            PbxReply(r.Seq, r.Payload);
        SettleLine();
        for (int i = 0; i < ClientSlots; ++i) {
            TClient& c = clients_[i];
            const qsizetype want = before[i] + expected[i].size();
            CHECK(PumpUntil([&]() {
                PollClients();
                return c.Received.size() >= want;
            }));
            CHECK(c.Received.size() == want);
            CHECK(c.Received.endsWith(expected[i]));
        }
    }

    void PbxReply(uint8_t seq, const QByteArray& payload)
    {
        pbx_.WritePacket(seq, reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<int>(payload.size()));
        ++pbxWritten_;
    }

    // Waits until every packet either end wrote has arrived at the other:
    // a pty passes bytes on a moment after they were written. The agent's
    // packets are counted by their sequence numbers.
    void SettleLine()
    {
        CHECK(PumpUntil([this]() {
            const uint8_t seq = conversation_.SequenceNumber();
            agentWritten_ += static_cast<uint8_t>(seq - lastSeq_);
            lastSeq_ = seq;
            return pbxReceived_ == agentWritten_ && agentReceived_ == pbxWritten_;
        }));
    }

    // ---- the clients -----------------------------------------------------------

    TClient* ClientOf(int32_t handle)
    {
        for (TClient& c : clients_) {
            if (c.Live() && c.Handle == handle)
                return &c;
        }
        return nullptr;
    }

    void PollClients()
    {
        char buf[4096];
        for (TClient& c : clients_) {
            for (ssize_t n; c.Live() && (n = ::recv(c.Fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                c.Received.append(buf, n);
        }
    }

    void Connect(int slot)
    {
        TClient& c = clients_[static_cast<size_t>(slot)];
        if (c.Live())
            Close(slot, false);
        c = TClient{};
        c.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        CHECK(c.Fd >= 0);
        // Each chunk leaves at once, as its own segment.
        const int one = 1;
        ::setsockopt(c.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(gateway_.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        CHECK(::connect(c.Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        CHECK(::getsockname(c.Fd, reinterpret_cast<sockaddr*>(&local), &len) == 0);
        c.LocalPort = ntohs(local.sin_port);
        // The agent takes it; its handle is its descriptor.
        CHECK(PumpUntil([&]() {
            for (int32_t h = 0; h < 4096; ++h) {
                const TClientSocket* s = gateway_.FindClient(h);
                if (s && s->peerPort() == c.LocalPort) {
                    c.Handle = h;
                    c.InTag = s->InTag;
                    return true;
                }
            }
            return false;
        }));
    }

    void Close(int slot, bool abortive)
    {
        TClient& c = clients_[static_cast<size_t>(slot)];
        if (!c.Live())
            return;
        if (abortive) {
            const linger reset{1, 0};
            ::setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(c.Fd);
        c.Fd = -1;
        // The agent notices, whatever it was doing with the connection.
        CHECK(PumpUntil([&]() { return gateway_.FindClient(c.Handle) == nullptr; }));
    }

    void Send(TClient& c, const QByteArray& chunk)
    {
        for (qsizetype off = 0; off < chunk.size();) {
            const ssize_t n =
                ::send(c.Fd, chunk.constData() + off, static_cast<size_t>(chunk.size() - off), MSG_NOSIGNAL);
            if (n < 0) {
                CHECK(errno == EAGAIN || errno == EINTR);
                QCoreApplication::processEvents();
                continue;
            }
            off += n;
        }
        c.Sent << chunk;
        allSent_ << chunk;
    }

    void Chunk(int slot, const QByteArray& chunk)
    {
        TClient& c = clients_[static_cast<size_t>(slot)];
        if (!c.Live())
            Connect(slot);
        PollClients();
        std::array<qsizetype, ClientSlots> before{};
        for (int i = 0; i < ClientSlots; ++i)
            before[i] = clients_[i].Received.size();
        const uint8_t seq = conversation_.SequenceNumber();
        const int queued = conversation_.RequestQueue().Count();
        const int waiting = conversation_.ClientQueue().Count();
        const int reads = c.Reads;

        Send(c, chunk);
        CHECK(PumpUntil([&]() { return c.Reads > reads; }));
        SettleLine();
        PollClients();

        // One chunk, one read, one request.
        CHECK(c.Reads == reads + 1);
        for (int i = 0; i < ClientSlots; ++i) {
            if (&clients_[i] != &c)
                CHECK(clients_[i].Received.size() == before[i]);
        }
        const bool answered = c.Received.size() > before[slot];
        const bool forwarded = conversation_.SequenceNumber() != seq;
        CHECK(!(answered && forwarded));
        // A request that finds the line free takes its turn at once: with
        // nothing else waiting it is the one that goes out, unchanged.
        if (forwarded) {
            CHECK(!unanswered_.empty());
            if (queued == 0 && waiting == 0)
                CHECK(unanswered_.back().Payload == chunk);
        }
        if (chunk.size() > TRequest::MaxPayload) {
            CHECK(!answered && !forwarded);
            CHECK(conversation_.RequestQueue().Count() == queued);
            CHECK(conversation_.ClientQueue().Count() == waiting);
        }
    }

    // Several connections' chunks arrive together.
    void Burst(const QByteArray& chunk)
    {
        if (chunk.isEmpty())
            return;
        std::array<int, ClientSlots> reads{};
        for (int i = 0; i < ClientSlots; ++i) {
            reads[i] = clients_[i].Reads;
            if (clients_[i].Live())
                Send(clients_[i], chunk);
        }
        for (int i = 0; i < ClientSlots; ++i) {
            const TClient& c = clients_[i];
            if (c.Live())
                CHECK(PumpUntil([&]() { return c.Reads > reads[i]; }));
        }
        SettleLine();
        for (int i = 0; i < ClientSlots; ++i) {
            if (clients_[i].Live())
                CHECK(clients_[i].Reads == reads[i] + 1);
        }
    }

    void Tick()
    {
        PollClients();
        std::array<qsizetype, ClientSlots> before{};
        for (int i = 0; i < ClientSlots; ++i)
            before[i] = clients_[i].Received.size();
        conversation_.TimerTickTimer();
        SettleLine();
        PollClients();
        // The tick talks to the PBX only.
        for (int i = 0; i < ClientSlots; ++i)
            CHECK(clients_[i].Received.size() == before[i]);
    }

    // ---- after each step, and at the end -----------------------------------

    void CheckState()
    {
        PollClients();
        int live = 0;
        for (const TClient& c : clients_) {
            live += c.Live() ? 1 : 0;
            // A connection that asked nothing is sent nothing.
            if (c.Live() && c.Sent.isEmpty())
                CHECK(c.Received.isEmpty());
        }
        CHECK(gateway_.ClientCount() == live);
        CHECK(conversation_.RequestQueue().Count() <= TRequestQueue::MaxEntries);
        CHECK(conversation_.ClientQueue().Count() <= TClientQueue::MaxWaiting);
        CHECK(gateway_.Cache().CacheCount <= gateway_.Cache().Capacity());
    }

    // Every request out, every packet answered as a working PBX would.
    void Drain()
    {
        for (int i = 0; i < 800; ++i) {
            while (!unanswered_.empty()) {
                const TPacket packet = unanswered_.front();
                unanswered_.pop_front();
                PbxReply(packet.Seq, GoodReply(packet, i));
                SettleLine();
            }
            if (conversation_.RequestQueue().Empty() && conversation_.ClientQueue().Empty() &&
                conversation_.TickState() == TConversation::Idle)
                return;
            conversation_.TimerTickTimer();
            SettleLine();
        }
        std::fprintf(stderr, "queues of %d and %d client entries not drained, tick state %d\n",
                     conversation_.RequestQueue().Count(), conversation_.ClientQueue().Count(),
                     conversation_.TickState());
        varno::fuzz::CheckFailed("the queue drains while the PBX answers", __FILE__, __LINE__);
    }

    void Finish()
    {
        for (int i = 0; i < ClientSlots; ++i)
            Close(i, false);
        CHECK(gateway_.ClientCount() == 0);
        Drain();

        // A fresh connection is served: a local answer and a forwarded one.
        gateway_.CacheFlush();
        config_.SendUct = false;
        Connect(0);
        TClient& c = clients_[0];
        Chunk(0, Bytes({4}));
        CHECK(c.Received == Bytes({0}));
        const QByteArray request = Bytes({0, 5, 3});
        Chunk(0, request);
        CHECK(unanswered_.size() == 1 && unanswered_.front().Payload == request);
        const QByteArray reply = Bytes({0, 5, 3, 'O', 'K'});
        PbxReply(unanswered_.front().Seq, reply);
        unanswered_.clear();
        SettleLine();
        CHECK(PumpUntil([&]() {
            PollClients();
            return c.Received.size() >= 1 + reply.size();
        }));
        CHECK(c.Received == Bytes({0}) + reply);
        Close(0, false);
        Drain();
        CHECK(gateway_.ClientCount() == 0);
        // The agent's event loop deletes the closed connections' sockets once
        // control is back in it; here that is now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir_;
    TEventLog log_;
    TNLS nls_{QStringLiteral(VARNO_SOURCE_DIR "/lang")};
    TConfig config_;
    TAgentContext context_{log_, nls_, config_};
    TSilentPrompt prompt_;
    QTimer tick_, an_, sw_, sms_, msg_, ur_;
    TAgentTimers timers_{tick_, an_, sw_, sms_, msg_, ur_};
    PtyPair pty_;
    TCommPax port_;
    TCommPax pbx_;
    TPolls polls_{context_, timers_};
    TData data_{context_};
    TConversation conversation_{context_, port_, data_};
    TBilling billing_{config_, data_, log_, nls_, ur_};
    TReceiveDispatch dispatch_{context_, conversation_, data_, billing_, timers_, prompt_};
    TGateway gateway_{context_, conversation_, data_, billing_, polls_};

    // Packets written and received at either end of the line.
    uint8_t lastSeq_ = 0;
    uint64_t agentWritten_ = 0, pbxReceived_ = 0, pbxWritten_ = 0, agentReceived_ = 0;
    std::array<TClient, ClientSlots> clients_;
    std::deque<TPacket> unanswered_;
    QList<QByteArray> allSent_;  // every chunk of this input
};

TWorld* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // As in the agent: a peer that vanished fails a write, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Both live as long as the process; libFuzzer ends it with exit().
    new QCoreApplication(*argc, *argv);
    world = new TWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput in(data, size);
    world->Run(in);
    return 0;
}
