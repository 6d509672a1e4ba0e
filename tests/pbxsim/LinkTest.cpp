// Runs the real pbxsim program and talks to it over its pty with the agent's
// own packet component.
#include "agent/serial/CommPax.h"
#include "platform/serial/PtyPair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What arrived from the simulator, in order: a packet or a stray byte.
struct Arrival {
    bool packet;
    uint8_t sequence;  // packets
    Bytes payload;     // packets: the reply; stray: the byte
};

class PbxsimLinkTest : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv for as long as it lives, so both are
    // static; the application is created once for the whole suite.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "pbxsim_link_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void TearDown() override
    {
        // The port closes before the simulator stops, so the test's side never sees the line go
        // away.
        port_.Close();
        if (sim_.state() != QProcess::NotRunning) {
            // A "quit" statement lets the simulator end normally; it is killed only if it takes
            // longer than 3 seconds.
            sim_.write("quit\n");
            if (!sim_.waitForFinished(3000))
                sim_.kill();
            sim_.waitForFinished(1000);
        }
    }

    // Starts pbxsim on the test scenario and opens the pty it announces.
    void Start(const QStringList& extra = {}) { Launch(extra, "PTY "); }

    void Launch(const QStringList& extra, const std::string& announcement)
    {
        ASSERT_TRUE(dir_.isValid());
        logPath_ = QDir(dir_.path()).filePath(QStringLiteral("pbxsim.log"));
        QStringList args{QStringLiteral("--scenario"),
                         QStringLiteral(VARNO_SOURCE_DIR "/tools/pbxsim/scenarios/link-test.ini"),
                         QStringLiteral("--log"), logPath_, QStringLiteral("--stats")};
        args += extra;
        sim_.setProcessChannelMode(QProcess::SeparateChannels);
        sim_.start(QStringLiteral(VARNO_BIN_DIR "/pbxsim"), args);
        ASSERT_TRUE(sim_.waitForStarted(5000)) << sim_.errorString().toStdString();
        // The first line on standard output announces the device path after the given prefix.
        const std::string first = NextLine();
        ASSERT_EQ(first.rfind(announcement + "/dev/", 0), 0u) << first << sim_.readAllStandardError().toStdString();
        path_ = QString::fromStdString(first.substr(announcement.size()));

        port_.MaxPacketSize = 512;
        // The first packet byte is the sequence number; the rest is the reply payload.
        port_.OnRxPacket = [this](TCommPax*, int count, const uint8_t* data) {
            if (count > 0)
                arrivals_.push_back({true, data[0], Bytes(data + 1, data + count)});
        };
        port_.OnRxChr = [this](TCommPax*, uint8_t b) { arrivals_.push_back({false, 0, Bytes{b}}); };
        port_.OnLineLost = [this](TComm*, const ECommError&) { lineLost_ = true; };
        // Only the pty mode opens by name here; for a given device the caller opens the line
        // itself.
        if (announcement == "PTY ") {
            port_.SetDeviceName(path_);
            port_.Open();
        }
    }

    // Runs the event loop until done() or the time is up.
    static bool WaitUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() >= ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }

    std::string NextLine(int ms = 5000)
    {
        WaitUntil([this] { return sim_.canReadLine() || sim_.state() == QProcess::NotRunning; }, ms);
        // Moves any data already sent by the process into QProcess's buffer before canReadLine is
        // checked.
        sim_.waitForReadyRead(0);
        if (!sim_.canReadLine())
            return "(no line)";
        return sim_.readLine().trimmed().toStdString();
    }

    // A statement on the control channel; its answer line.
    std::string Control(const std::string& statement)
    {
        sim_.write((statement + "\n").c_str());
        sim_.waitForBytesWritten(1000);
        return NextLine();
    }

    uint8_t Send(const Bytes& request)
    {
        // The sequence number wraps after 255 as a uint8_t.
        const uint8_t sequence = nextSequence_++;
        port_.WritePacket(sequence, request.data(), int(request.size()));
        return sequence;
    }

    // Sends a request and waits for the packet that answers it.
    std::optional<Bytes> Ask(const Bytes& request, int ms = 2000)
    {
        const uint8_t sequence = Send(request);
        std::optional<Bytes> reply;
        // The predicate stores the reply as it looks, so on timeout Ask returns nullopt.
        WaitUntil([&] { return (reply = PacketFor(sequence)).has_value(); }, ms);
        return reply;
    }

    std::optional<Bytes> PacketFor(uint8_t sequence) const
    {
        for (const Arrival& a : arrivals_)
            if (a.packet && a.sequence == sequence)
                return a.payload;
        return std::nullopt;
    }

    // From now on the bytes from the simulator are kept in raw_ as they come,
    // past the packet receiver.
    void CaptureRaw()
    {
        // Replaces the packet receiver's byte handler, so the frame bytes stay exactly as they
        // were sent, stuffing included.
        port_.OnRxChar = [this](TComm*, int count) {
            uint8_t buffer[512];
            const int got = port_.Read(buffer, std::min<int>(count, sizeof buffer));
            raw_.insert(raw_.end(), buffer, buffer + std::max(got, 0));
        };
    }
    void ReceivePackets()
    {
        // Hands bytes back to the packet receiver.
        port_.OnRxChar = [this](TComm* sender, int count) { port_.RxChar(sender, count); };
    }

    // The value of one counter of the STATS line.
    long Stat(const std::string& name)
    {
        // Padding with spaces lets a name match at the start of the line, and the leading space
        // keeps one counter name from matching the end of another.
        const std::string line = " " + Control("stats") + " ";
        const size_t at = line.find(" " + name + "=");
        // Returns -1 if the counter is missing; stol stops at the space after the number.
        return at == std::string::npos ? -1 : std::stol(line.substr(at + name.size() + 2));
    }

    size_t PacketsFor(uint8_t sequence) const
    {
        size_t n = 0;
        for (const Arrival& a : arrivals_)
            n += a.packet && a.sequence == sequence;
        return n;
    }

    // Waits out a quiet period and reports whether anything came.
    bool Quiet(int ms)
    {
        const size_t before = arrivals_.size();
        WaitUntil([] { return false; }, ms);
        return arrivals_.size() == before;
    }

    QStringList LogLines() const
    {
        QFile file(logPath_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A log line ends with this text (the seconds in front vary).
    bool Logged(const QString& text) const
    {
        // Field 0 is the time, so the comparison starts from field 1.
        for (const QString& line : LogLines())
            if (line.section(QLatin1Char(' '), 1) == text)
                return true;
        return false;
    }

    QTemporaryDir dir_;
    QString logPath_;
    QProcess sim_;
    QString path_;
    TCommPax port_;
    std::vector<Arrival> arrivals_;
    Bytes raw_;
    bool lineLost_ = false;
    // Starts at 1, so the first request's log line reads "RX 1".
    uint8_t nextSequence_ = 1;
};

TEST_F(PbxsimLinkTest, AnswersTheAgentsRequestsFromTheScenario)
{
    Start();
    EXPECT_EQ(Ask({13}), (Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(Ask({2}), (Bytes{0, 3, 10, 64, 1, 2, 3, 4}));
    EXPECT_EQ(Ask({0, 14, 0}), (Bytes{0, 14, 0, 1, 10, 10, 0, 1, 10, 1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(Ask({0, 22, 0}), (Bytes{0, 22, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 64, 0, 0}));
    EXPECT_EQ(Ask({0, 47, 0}), Join(Join({0, 47, 0}, Bytes(8, 0)), Join(Text("0601234567"), {0})));
    EXPECT_EQ(Ask({4}), Join({0}, Text("call one")));
    EXPECT_EQ(Ask({5}), Join({0}, Text("call one")));
    EXPECT_EQ(Ask({4}), Join({0}, Text("call two")));
    // Past the two scenario records, a new-record request is answered by the status byte alone.
    EXPECT_EQ(Ask({4}), Bytes{0});
    // 0xEE, the start mark and 0xE0 inside a payload travel as data.
    EXPECT_EQ(Ask({14}), (Bytes{0, 0xEE, 0x23, 0xE0, 1}));
    EXPECT_EQ(Ask({0, 1, 1}), Join({0, 1, 1, 'Q'}, Text("123\nHi\nText")));
    EXPECT_EQ(Ask({1, 1, 1, 0, 0}), (Bytes{0, 1, 1}));
    EXPECT_EQ(Ask({0, 1, 1}), (Bytes{0, 1, 1, 0}));
    EXPECT_EQ(Ask({40, 1}), Bytes{0}) << "any other request gets the default answer";
    EXPECT_EQ(Ask(Bytes(300, 0x33)), Bytes{0}) << "long client requests too";
    // A sequence number of 0xEE is stuffed both ways.
    nextSequence_ = 0xEE;
    EXPECT_EQ(Ask({2}), (Bytes{0, 3, 10, 64, 1, 2, 3, 4}));
    for (const Arrival& a : arrivals_)
        EXPECT_TRUE(a.packet) << "no stray byte without a fault";

    EXPECT_TRUE(Logged(QStringLiteral("RX 1 config 0d")));
    EXPECT_TRUE(Logged(QStringLiteral("TX 4 states 00 16 00 00 00 00 00 02 00 00 00 01 40 00 00")));
    EXPECT_TRUE(Logged(QStringLiteral("INFO 12 slotclear slot 1 cleared")));
    EXPECT_TRUE(Logged(QStringLiteral("RX 238 identity 02")));
}

TEST_F(PbxsimLinkTest, FaultsSwitchedOnWhileRunning)
{
    Start();
    EXPECT_EQ(Control("fault silent on A count 1"), "OK");
    const uint8_t unanswered = Send({0, 22, 0});
    // A silent fault sends nothing back for its one request.
    EXPECT_TRUE(Quiet(300));
    EXPECT_FALSE(PacketFor(unanswered));
    EXPECT_TRUE(Ask({0, 22, 0})) << "silent for one request only";
    EXPECT_EQ(Control("fault silent on U count 1"), "OK");
    Send({4});
    EXPECT_TRUE(Quiet(200));
    // A silent answer hands out no record, so the next new-record request still gets the first
    // one.
    EXPECT_EQ(Ask({4}), Join({0}, Text("call one"))) << "a silent PBX hands out no record";

    EXPECT_EQ(Control("fault delay 400 on C count 1"), "OK");
    const uint8_t late = Send({13});
    // Nothing within 150 ms of a 400 ms delay; the answer follows later.
    EXPECT_TRUE(Quiet(150));
    EXPECT_TRUE(WaitUntil([&] { return PacketFor(late).has_value(); }, 2000)) << "the late answer comes";

    EXPECT_EQ(Control("fault twice on I count 1"), "OK");
    const uint8_t twice = Send({2});
    EXPECT_TRUE(WaitUntil([&] { return PacketsFor(twice) == 2; }, 2000));

    EXPECT_EQ(Control("fault crc on X count 1"), "OK");
    const uint8_t broken = Send({14});
    EXPECT_TRUE(Quiet(300)) << "the receiver drops a frame with a bad CRC";
    EXPECT_FALSE(PacketFor(broken));
    EXPECT_TRUE(Ask({14}));

    arrivals_.clear();
    // The e0only fault sends a lone 0xE0 byte instead of the answer.
    EXPECT_EQ(Control("fault e0only count 1"), "OK");
    const uint8_t instead = Send({0, 22, 0});
    EXPECT_TRUE(WaitUntil([&] { return !arrivals_.empty(); }, 2000));
    EXPECT_TRUE(Quiet(200));
    ASSERT_EQ(arrivals_.size(), 1u);
    EXPECT_FALSE(arrivals_[0].packet);
    EXPECT_EQ(arrivals_[0].payload, Bytes{0xE0});
    EXPECT_FALSE(PacketFor(instead));

    arrivals_.clear();
    EXPECT_EQ(Control("fault e0 count 1"), "OK");
    EXPECT_EQ(Control("fault noise 0x11 0x22 count 1"), "OK");
    const uint8_t noisy = Send({13});
    EXPECT_TRUE(WaitUntil([&] { return PacketFor(noisy).has_value(); }, 2000));
    // The noise bytes come first, then the 0xE0 byte, then the packet itself.
    ASSERT_EQ(arrivals_.size(), 4u);
    EXPECT_EQ(arrivals_[0].payload, Bytes{0x11});
    EXPECT_EQ(arrivals_[1].payload, Bytes{0x22});
    EXPECT_EQ(arrivals_[2].payload, Bytes{0xE0});
    EXPECT_TRUE(arrivals_[3].packet);

    EXPECT_EQ(Control("fault list"), "FAULTS none") << "every counted fault is used up";
    EXPECT_EQ(Control("fault sideways"),
              "ERR \"sideways\" is not a fault (silent delay twice crc e0 e0only noise cut hangup)");
    EXPECT_TRUE(Ask({13})) << "a refused statement leaves the simulator answering";

    EXPECT_TRUE(Logged(QStringLiteral("FAULT 1 states silent")));
    EXPECT_TRUE(Logged(QStringLiteral("FAULT 5 config delay 400")));
    EXPECT_TRUE(Logged(QStringLiteral("OUT e0")));
}

TEST_F(PbxsimLinkTest, StateChangesOverTimeAndOnCommand)
{
    Start({QStringLiteral("--clock-on-request"), QStringLiteral("--exec"),
           QStringLiteral("at 0.3 line 0 state 5 party 2")});
    const auto before = Ask({0, 22, 0});
    ASSERT_TRUE(before);
    EXPECT_EQ((*before)[3], 0) << "the clock starts with this first request";
    // Waits past the scripted event at 0.3 s after the first request.
    WaitUntil([] { return false; }, 400);
    const auto after = Ask({0, 22, 0});
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[3], 5);
    EXPECT_EQ((*after)[4], 2);
    EXPECT_TRUE(Logged(QStringLiteral("EVENT line 0 state 5 party 2")));

    EXPECT_EQ(Control("line 1 state 9 party 64"), "OK");
    EXPECT_EQ(Control("bill late {n}"), "OK");
    const auto changed = Ask({0, 22, 0});
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)[7], 9);
    EXPECT_EQ((*changed)[8], 64);
    EXPECT_EQ(Ask({4}), Join({0}, Text("call one")));
    EXPECT_EQ(Ask({4}), Join({0}, Text("call two")));
    // The queued record is handed out after the two scenario records.
    EXPECT_EQ(Ask({4}), Join({0}, Text("late 3")));
}

TEST_F(PbxsimLinkTest, RunsOnALineItIsGiven)
{
    PtyPair line;  // the simulator takes the slave as its device; the test holds the master
    // With a given device, the announcement prefix is "DEVICE ", and Launch leaves opening the
    // line to the test.
    Launch({QStringLiteral("--device"), line.SlavePath(), QStringLiteral("--mode"), QStringLiteral("57600,N,8,1")},
           "DEVICE ");
    EXPECT_EQ(path_, line.SlavePath());
    port_.OpenFd(line.MasterFd(), false);
    EXPECT_EQ(Ask({2}), (Bytes{0, 3, 10, 64, 1, 2, 3, 4}));
    EXPECT_EQ(Ask({0, 47, 0}), Join(Join({0, 47, 0}, Bytes(8, 0)), Join(Text("0601234567"), {0})));
    port_.Close();
}

TEST_F(PbxsimLinkTest, LinkNameAndStatisticsForScripts)
{
    const QString link = QDir(dir_.path()).filePath(QStringLiteral("pbx"));
    // The link names the pty, and the silent fault on identity is active from the start.
    Start({QStringLiteral("--link"), link, QStringLiteral("--fault"), QStringLiteral("silent on I")});
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), path_);
    port_.Close();
    port_.SetDeviceName(link);
    port_.Open();
    EXPECT_TRUE(Ask({13}));
    const uint8_t silent = Send({2});
    EXPECT_TRUE(Quiet(200));
    EXPECT_FALSE(PacketFor(silent));
    const uint8_t stray = 0x42;
    port_.Write(&stray, 1);
    // A byte outside any frame is logged in hex.
    EXPECT_TRUE(WaitUntil([this] { return Logged(QStringLiteral("CHR 42")); }, 2000));
    port_.Close();  // before the simulator's end hangs the line up

    EXPECT_EQ(Control("quit"), "OK");
    // The control answer may have come with the end of the process already.
    ASSERT_TRUE(WaitUntil([this] { return sim_.state() == QProcess::NotRunning; }, 3000));
    EXPECT_EQ(sim_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim_.exitCode(), 0);
    // The statistics line follows the answer to quit: 2 requests, 1 reply, 1 silent, 1 stray byte.
    EXPECT_EQ(NextLine(),
              "STATS requests=2 replies=1 silent=1 late=0 twice=0 crc=0 e0=0 noise=0 stray=1 empty=0 unasked=0 "
              "cut=0 hangup=0 config=1 identity=1 lines=0 states=0 party=0 command14=0 slot=0 slotclear=0 "
              "counters=0 keys=0 bill=0 rebill=0 read=0 write=0 other=0");
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink()) << "the link goes with the simulator";
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" STOP")));
}

TEST_F(PbxsimLinkTest, ACutAnswerBreaksOffAfterTheRequestWasCarriedOut)
{
    Start();
    CaptureRaw();
    EXPECT_EQ(Control("fault cut on bill count 1"), "OK");
    const uint8_t cut = Send({4});
    // Half of the answer's 18 bytes: marks, length, sequence number and the
    // first 4 bytes of the payload.
    const Bytes half{0xEE, 0x23, 10, 0, cut, 0, 'c', 'a', 'l'};
    EXPECT_TRUE(WaitUntil([&] { return raw_.size() >= half.size(); }, 2000));
    WaitUntil([] { return false; }, 300);  // and nothing more of it
    EXPECT_EQ(raw_, half);
    // Feeds the captured half frame to the packet receiver to show that it yields no packet.
    port_.Receive(raw_.data(), int(raw_.size()));
    EXPECT_TRUE(arrivals_.empty()) << "the receiver has no packet";
    ReceivePackets();
    EXPECT_EQ(Ask({5}), Join({0}, Text("call one"))) << "the record was handed out";
    EXPECT_EQ(Ask({4}), Join({0}, Text("call two"))) << "and the PBX went on to the next";

    // Each copy of a doubled answer is cut; a cut counts the bytes on the
    // wire, a doubled 0xEE as two.
    raw_.clear();
    CaptureRaw();
    EXPECT_EQ(Control("fault cut 5 on I count 1"), "OK");
    EXPECT_EQ(Control("fault twice on I count 1"), "OK");
    const uint8_t doubled = Send({2});
    EXPECT_TRUE(WaitUntil([&] { return raw_.size() >= 10; }, 2000));
    EXPECT_EQ(Control("fault cut 7 on X count 1"), "OK");
    const uint8_t stuffed = Send({14});
    EXPECT_TRUE(WaitUntil([&] { return raw_.size() >= 17; }, 2000));
    WaitUntil([] { return false; }, 300);
    // Both identity copies are cut to 5 wire bytes. The command-14 answer is cut to 7 bytes, and
    // its 7th is the first byte of a doubled 0xEE.
    EXPECT_EQ(raw_, (Bytes{0xEE, 0x23, 9, 0, doubled, 0xEE, 0x23, 9, 0, doubled, 0xEE, 0x23, 6, 0, stuffed, 0, 0xEE}));

    // One bill cut, two identity copies and one command-14 cut make 4.
    EXPECT_EQ(Stat("cut"), 4);
    EXPECT_EQ(Stat("replies"), 6) << "a cut answer is a reply written";
    EXPECT_TRUE(Logged(QStringLiteral("FAULT 1 bill cut 9")));
    EXPECT_TRUE(Logged(QStringLiteral("FAULT 4 identity cut 5 twice")));
    EXPECT_TRUE(Logged(QStringLiteral("FAULT 5 command14 cut 7")));
}

TEST_F(PbxsimLinkTest, AHangupComesAfterTheRequestWasCarriedOutAndTheLineComesBack)
{
    const QString link = QDir(dir_.path()).filePath(QStringLiteral("pbx"));
    Start({QStringLiteral("--link"), link});
    port_.Close();
    port_.SetDeviceName(link);
    port_.Open();
    EXPECT_EQ(Control("fault hangup 1000 on bill count 1"), "OK");
    const QString before = QFileInfo(link).symLinkTarget();
    const uint8_t hungUp = Send({4});
    // The hang-up drops the line with no answer, which the port reports as a lost line.
    ASSERT_TRUE(WaitUntil([this] { return lineLost_; }, 3000)) << "the line hangs up under the agent";
    EXPECT_FALSE(PacketFor(hungUp));
    // No link to a pty number that the next pty opened on the machine takes.
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link goes while the line is down";

    // The old slave is still open here, so the new pair cannot have its number.
    QString after;
    ASSERT_TRUE(WaitUntil(
        [&] {
            after = QFileInfo(link).symLinkTarget();
            return !after.isEmpty() && after != before;
        },
        3000))
        << "the link goes to a new line";
    EXPECT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("START pty ") + after); }, 2000));
    // The hung-up request counts as a hang-up but not as a reply.
    EXPECT_EQ(Stat("hangup"), 1) << "the next line on standard output answers the statement";
    EXPECT_EQ(Stat("replies"), 0);

    port_.Close();
    // Reopens by the link, which now points to the new pty.
    port_.Open();
    EXPECT_EQ(Ask({5}), Join({0}, Text("call one"))) << "the record handed out before the hang-up";
    EXPECT_EQ(Ask({4}), Join({0}, Text("call two")));
    EXPECT_EQ(Control("fault list"), "FAULTS none");
    EXPECT_TRUE(Logged(QStringLiteral("FAULT 1 bill hangup 1000")));
}

}  // namespace
}  // namespace varno
