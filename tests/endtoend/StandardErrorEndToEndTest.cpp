#include <gtest/gtest.h>

#include <QTcpServer>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AgentAndSimulator.h"

using namespace varno;
using namespace varno::test;

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A blocking loopback client; -1 when the agent does not listen (yet).
int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its answer; false when none came within two seconds.
bool ask(int fd, const QByteArray& request, QByteArray* answer)
{
    if (send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size())
        return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1)
        return false;
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    *answer = QByteArray(buf, static_cast<int>(n));
    return true;
}

}  // namespace

// The agent's standard error is a pipe that nobody reads (a stalled
// supervisor): every request still gets its answer, and once the pipe is
// read again one line says how many log lines were lost.
TEST(StandardErrorEndToEnd, APipeNobodyReadsNeverStallsTheAgent)
{
    const int port = freePort();
    AgentAndSimulator run("config 0 0 0 0 1 0\nidentity 3 10 64\nline 0 101\n",
                          "[Set]\nIPPort=" + QByteArray::number(port) + "\n[Log]\nTCP/IP_In=1\nTCP/IP_Out=1\n");
    ASSERT_TRUE(run.Start());
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        QThread::msleep(50);
        fd = connectTo(port);
    }
    ASSERT_GE(fd, 0);
    // Each billing request is answered by the agent itself and logs a line
    // of some 50 bytes: 10,000 of them are far more than the pipe and the
    // agent's own buffer hold.
    const QByteArray noRecord(1, '\0');
    for (int i = 0; i < 10000; ++i) {
        QByteArray answer;
        ASSERT_TRUE(ask(fd, QByteArray(1, '\x04'), &answer)) << "request " << i << " got no answer";
        ASSERT_EQ(answer, noRecord);
    }
    close(fd);
    ASSERT_TRUE(run.WaitUntil([&] { return run.AgentOutput().contains("lines of the log were not copied here"); }))
        << run.AgentOutput().right(2000).toStdString();
    EXPECT_EQ(run.StopAgent(), 0);
}
