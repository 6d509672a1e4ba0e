// Hostile TCP clients for the soak: for a fixed time, several kinds of bad
// behaviour against the agent's gateway at once, each kind by its own
// threads with blocking sockets:
//   random   bursts of random bytes of random lengths (up to 700), reading
//            whatever comes back, then a close or a reset;
//   big      1 MB requests, written as fast as the agent takes them;
//   flash    connect and close (or reset) at once, sometimes after half a
//            request;
//   deaf     well-formed requests every 50 ms, never reading a reply, for
//            30 s per connection, then a reset;
//   slow     well-formed requests every 50 ms, reading 16 bytes every 200 ms;
//   unanswered  a request the PBX never answers (command 0x30, which the
//            soak's simulator keeps silent on), a new one as soon as the
//            last has waited 1.5 s, on one connection each.
// Prints one line of counts at the end. It asserts nothing: the soak judges
// the agent by its probes, memory and billing file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Counts {
    std::atomic<long> Connections{0};
    std::atomic<long> ConnectFailures{0};
    std::atomic<long> Resets{0};  // connections we ended with a reset
    std::atomic<long> Sent{0};    // bytes
    std::atomic<long> Received{0};
    std::atomic<long> Requests{0};  // writes of a whole request or burst
    std::atomic<long> BigRequests{0};
    std::atomic<long> PeerClosed{0};  // the agent closed or reset the connection
    std::atomic<long> Unanswered{0};  // requests the PBX never answers
};

Counts counts;
sockaddr_in target{};
Clock::time_point deadline;

// Well-formed requests: item 22, command 14, a billing record, identity, an
// item read and a keypad command; a mix of local answers and forwarded ones.
const std::vector<std::vector<unsigned char>> kWellFormed = {
    {0x00, 0x16, 0x00}, {0x0e}, {0x04}, {0x02}, {0x00, 0x05, 0x00}, {0x00, 0x0e, 0x00}, {0x05},
};

bool Running() { return Clock::now() < deadline; }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A connected socket with send and receive time-outs, or -1.
int Connect()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        ++counts.ConnectFailures;
        return -1;
    }
    ++counts.Connections;
    return fd;
}

// Closes with a reset instead of the orderly close: no FIN, pending data dropped.
void Reset(int fd)
{
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    ++counts.Resets;
}

bool SendAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0 && Running()) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;  // the agent is slow to take them; keep pushing
        if (n <= 0) {
            ++counts.PeerClosed;
            return false;
        }
        counts.Sent += n;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return size == 0;
}

// Reads at most `limit` bytes that are waiting (up to the receive time-out);
// false when the agent closed the connection.
bool Drain(int fd, size_t limit)
{
    unsigned char buf[4096];
    const ssize_t n = ::recv(fd, buf, std::min(limit, sizeof buf), MSG_DONTWAIT);
    if (n > 0)
        counts.Received += n;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ++counts.PeerClosed;
        return false;
    }
    return true;
}

void RandomBytes(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    while (Running()) {
        const int fd = Connect();
        if (fd < 0) {
            Pause(100);
            continue;
        }
        const int bursts = 1 + static_cast<int>(rng() % 40);
        bool open = true;
        for (int i = 0; i < bursts && open && Running(); ++i) {
            std::vector<unsigned char> burst(1 + rng() % 700);
            for (auto& b : burst)
                b = static_cast<unsigned char>(byte(rng));
            open = SendAll(fd, burst.data(), burst.size());
            ++counts.Requests;
            Pause(50 + static_cast<int>(rng() % 350));
            open = open && Drain(fd, 4096);
        }
        if (rng() % 2)
            Reset(fd);
        else
            ::close(fd);
    }
}

void Big(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> request(1 << 20);
    while (Running()) {
        for (auto& b : request)
            b = static_cast<unsigned char>(rng());
        // Some begin as a well-formed request would.
        if (rng() % 2)
            request[0] = 0x00, request[1] = 0x16, request[2] = 0x00;
        const int fd = Connect();
        if (fd < 0) {
            Pause(100);
            continue;
        }
        if (SendAll(fd, request.data(), request.size()))
            ++counts.BigRequests;
        Pause(300);
        Drain(fd, 4096);
        if (rng() % 2)
            Reset(fd);
        else
            ::close(fd);
        Pause(700);
    }
}

void Flash(unsigned seed)
{
    std::mt19937 rng(seed);
    while (Running()) {
        const int fd = Connect();
        if (fd < 0) {
            Pause(100);
            continue;
        }
        switch (rng() % 3) {
        case 0: ::close(fd); break;
        case 1: Reset(fd); break;
        default: {
            // Half a request, then gone before any reply.
            const auto& r = kWellFormed[rng() % kWellFormed.size()];
            SendAll(fd, r.data(), (r.size() + 1) / 2);
            Reset(fd);
        }
        }
        Pause(20 + static_cast<int>(rng() % 80));
    }
}

// Requests every 50 ms for a connection's lifetime; `readChunk` bytes are read
// every 200 ms (0: never).
void Steady(unsigned seed, size_t readChunk)
{
    std::mt19937 rng(seed);
    while (Running()) {
        const int fd = Connect();
        if (fd < 0) {
            Pause(100);
            continue;
        }
        const auto until = Clock::now() + std::chrono::seconds(30);
        bool open = true;
        for (int i = 0; open && Running() && Clock::now() < until; ++i) {
            const auto& r = kWellFormed[rng() % kWellFormed.size()];
            open = SendAll(fd, r.data(), r.size());
            ++counts.Requests;
            Pause(50);
            if (readChunk > 0 && i % 4 == 3)
                open = open && Drain(fd, readChunk);
        }
        Reset(fd);
    }
}

// Each request holds the line for the agent's whole reply wait: the kind of
// client that would starve the agent's own polls if it could.
void Unanswered(unsigned seed)
{
    std::mt19937 rng(seed);
    const unsigned char request[] = {0x30, 0x00};
    while (Running()) {
        const int fd = Connect();
        if (fd < 0) {
            Pause(100);
            continue;
        }
        bool open = true;
        while (open && Running()) {
            open = SendAll(fd, request, sizeof request);
            ++counts.Requests;
            ++counts.Unanswered;
            Pause(1500 + static_cast<int>(rng() % 100));
            open = open && Drain(fd, 4096);
        }
        ::close(fd);
    }
}

void Usage()
{
    std::fprintf(stderr, "usage: bench_hostile --port P [--host 127.0.0.1] --seconds S [--seed N]\n"
                         "                     [--random N] [--big N] [--flash N] [--deaf N] [--slow N]\n"
                         "                     [--unanswered N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 0;
    double seconds = 0;
    unsigned seed = 1;
    int randoms = 4, bigs = 1, flashes = 2, deafs = 2, slows = 2, unanswered = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            Usage();
        const std::string v = argv[++i];
        if (a == "--port")
            port = std::atoi(v.c_str());
        else if (a == "--host")
            host = v;
        else if (a == "--seconds")
            seconds = std::atof(v.c_str());
        else if (a == "--seed")
            seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--random")
            randoms = std::atoi(v.c_str());
        else if (a == "--big")
            bigs = std::atoi(v.c_str());
        else if (a == "--flash")
            flashes = std::atoi(v.c_str());
        else if (a == "--deaf")
            deafs = std::atoi(v.c_str());
        else if (a == "--slow")
            slows = std::atoi(v.c_str());
        else if (a == "--unanswered")
            unanswered = std::atoi(v.c_str());
        else
            Usage();
    }
    if (port <= 0 || port > 65535 || seconds <= 0)
        Usage();
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1)
        Usage();
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    std::vector<std::thread> threads;
    unsigned next = seed * 1000;
    for (int i = 0; i < randoms; ++i)
        threads.emplace_back(RandomBytes, next++);
    for (int i = 0; i < bigs; ++i)
        threads.emplace_back(Big, next++);
    for (int i = 0; i < flashes; ++i)
        threads.emplace_back(Flash, next++);
    for (int i = 0; i < deafs; ++i)
        threads.emplace_back(Steady, next++, size_t{0});
    for (int i = 0; i < slows; ++i)
        threads.emplace_back(Steady, next++, size_t{16});
    for (int i = 0; i < unanswered; ++i)
        threads.emplace_back(Unanswered, next++);
    for (auto& t : threads)
        t.join();
    std::printf("hostile connections=%ld connect_failures=%ld resets=%ld requests=%ld big_requests=%ld "
                "unanswered_requests=%ld sent_bytes=%ld received_bytes=%ld closed_by_agent=%ld\n",
                counts.Connections.load(), counts.ConnectFailures.load(), counts.Resets.load(), counts.Requests.load(),
                counts.BigRequests.load(), counts.Unanswered.load(), counts.Sent.load(), counts.Received.load(),
                counts.PeerClosed.load());
    return 0;
}
