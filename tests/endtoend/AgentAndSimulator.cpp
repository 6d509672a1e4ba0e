/*
 * A test fixture that runs the built agent against the pbxsim simulator in a temporary folder. The
 * constructor copies the program, the English texts and two libraries there and writes the
 * scenario. It writes a base agent.INI whose Port is the simulator's link path and whose UctFile
 * is DATA.NEW, then merges in extra settings key by key. Start launches the simulator, waits for
 * its PTY line, then starts the agent with the shared-memory name in QLIN2_SHM_NAME. Control,
 * AgentOutput, Requests and WaitUntil drive and observe both processes. The destructor resumes and
 * drops clients, kills what still runs and unlinks the shared-memory objects.
 */
#include "AgentAndSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

#include "platform/profile/IniFile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace varno::test {

QString LanguageText(int number)
{
    // Reads section [Texty] of the built Language.Eng; an unknown number gives an empty string.
    return TIniFile(VARNO_BIN_DIR "/Language.Eng").ReadString("Texty", QString::number(number), "");
}

QString LanguageBlockText(int number)
{
    // Same file as LanguageText, section [Text].
    return TIniFile(VARNO_BIN_DIR "/Language.Eng").ReadString("Text", QString::number(number), "");
}

QStringList RequestKinds(const QStringList& requests)
{
    QStringList out;
    for (const QString& r : requests)
        out << r.section(' ', 1, 1);
    return out;
}

AgentAndSimulator::AgentAndSimulator(const QByteArray& scenario, const QByteArray& ini)
{
    QFile::copy(VARNO_BIN_DIR "/agent", dir.filePath("agent"));
    QFile::setPermissions(dir.filePath("agent"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(VARNO_BIN_DIR "/Language.Eng", dir.filePath("Language.Eng"));
    QFile::copy(VARNO_BIN_DIR "/libQLIN2.so", dir.filePath("libQLIN2.so"));
    QFile::copy(VARNO_BIN_DIR "/libagentq5.so", dir.filePath("libagentq5.so"));
    static int runs = 0;
    // getpid separates parallel test processes and runs numbers the fixtures within one process,
    // so each fixture gets its own shared-memory name.
    SharedName = "/varno-e2e-" + QByteArray::number(getpid()) + "-" + QByteArray::number(++runs);
    QFile s(dir.filePath("scenario.ini"));
    s.open(QIODevice::WriteOnly);
    s.write(scenario);
    s.close();
    QFile i(dir.filePath("agent.INI"));
    i.open(QIODevice::WriteOnly);
    i.write("[Set]\nIPPort=0\nPort=" + dir.filePath("pbx").toUtf8() +
            ":19200,N,8,1\nUctFile=" + dir.filePath("DATA.NEW").toUtf8() + "\n");
    i.close();
    // Further settings go key by key into their sections.
    QString section;
    // A [name] line sets the section for the lines after it. A line with '=' is split at its first
    // '=', so a value may itself contain '='. Other lines are ignored. Written through
    // WriteProfileString, a key already in the base file, such as IPPort, is replaced in place.
    for (const QByteArray& line : ini.split('\n')) {
        const QString t = QString::fromUtf8(line).trimmed();
        if (t.startsWith('['))
            section = t.mid(1, t.indexOf(']') - 1);
        else if (t.contains('='))
            TIniFile::WriteProfileString(i.fileName(), section, t.section('=', 0, 0), t.section('=', 1));
    }
}

AgentAndSimulator::~AgentAndSimulator()
{
    // A stopped client must go on to read its "exit".
    for (auto& client : clients_)
        kill(static_cast<pid_t>(client->process.processId()), SIGCONT);
    // Clearing clients_ destroys each ClientPeer before the agent and simulator are killed.
    clients_.clear();
    for (QProcess* p : {&agent, &sim}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    // The shared-memory object and its .lock companion are both unlinked, so neither outlives the
    // fixture.
    shm_unlink(SharedName.constData());
    shm_unlink((SharedName + ".lock").constData());
}

ClientPeer& AgentAndSimulator::StartClient()
{
    // The client attaches by the same name the agent gets through QLIN2_SHM_NAME. The returned
    // reference stays valid as clients_ grows, because clients_ holds unique_ptrs.
    clients_.push_back(std::make_unique<ClientPeer>(QString::fromLatin1(SharedName)));
    return *clients_.back();
}

bool AgentAndSimulator::StartSimulator()
{
    // With --control - the simulator takes statements on standard input. The start counts only if
    // its first output line, within five seconds, begins with PTY.
    sim.start(VARNO_BIN_DIR "/pbxsim", {"--scenario", dir.filePath("scenario.ini"), "--link", dir.filePath("pbx"),
                                        "--log", dir.filePath("sim.log"), "--control", "-"});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000))
        return false;
    return sim.readLine().startsWith("PTY");
}

bool AgentAndSimulator::Start(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // The simulator starts first, so the link named in Port exists before the agent starts.
    return StartSimulator() && StartAgent(arguments, environment);
}

bool AgentAndSimulator::StartAgent(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Display variables are removed so the agent runs headless. Entries in environment are applied
    // last and override any variable, QLIN2_SHM_NAME included.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QLIN2_SHM_NAME", QString::fromLatin1(SharedName));
    for (const QString& key : environment.keys())
        env.insert(key, environment.value(key));
    agent.setProcessEnvironment(env);
    agent.setWorkingDirectory(dir.path());
    agent.start(dir.filePath("agent"), arguments);
    return agent.waitForStarted();
}

QString AgentAndSimulator::Control(const QString& statement)
{
    // Sends one statement line and waits up to three seconds for a whole answer line. An empty
    // string means no line arrived.
    sim.write(statement.toUtf8() + "\n");
    sim.waitForBytesWritten(1000);
    QElapsedTimer t;
    t.start();
    while (!sim.canReadLine() && t.elapsed() < 3000)
        sim.waitForReadyRead(50);
    return QString::fromUtf8(sim.readLine()).trimmed();
}

QString AgentAndSimulator::AgentOutput()
{
    // No event loop runs here, so the pipe is read only inside a wait: take what it holds
    // now, or an agent that logs faster than the test waits blocks on a full pipe.
    agent.waitForReadyRead(0);
    agentErr_ += agent.readAllStandardError();
    return QString::fromUtf8(agentErr_);
}

QStringList AgentAndSimulator::SimulatorLog() const
{
    QFile f(dir.filePath("sim.log"));
    // Returns an empty list when sim.log cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList AgentAndSimulator::Requests() const
{
    QStringList rx;
    for (const QString& line : SimulatorLog()) {
        const QStringList f = line.split(' ');
        // Only lines whose second field is RX count, and the text after that field is kept: "12:00
        // RX 01 ABC" yields "01 ABC".
        if (f.size() >= 3 && f[1] == "RX")
            rx << f.mid(2).join(' ');
    }
    return rx;
}

bool AgentAndSimulator::WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    // Between checks the agent's output is taken in by a 20 ms wait. The final check after the
    // deadline still counts a condition met at the last moment.
    while (t.elapsed() < ms) {
        agent.waitForReadyRead(20);
        if (condition())
            return true;
    }
    return condition();
}

int AgentAndSimulator::StopAgent()
{
    agent.terminate();
    agent.waitForFinished(5000);
    AgentOutput();
    // After SIGTERM, returns the exit code; -1 means the agent did not exit normally. AgentOutput
    // has already collected its last lines.
    return agent.exitStatus() == QProcess::NormalExit ? agent.exitCode() : -1;
}

}  // namespace varno::test
