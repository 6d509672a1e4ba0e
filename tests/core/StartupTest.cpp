/*
 * Tests the agent's start-up and shutdown, both as a separate process and through TMainForm inside
 * the test. The process tests run a copy of the built program from a temporary folder with no
 * display, read its standard error and end it with SIGTERM. The in-process tests build TMainForm
 * from a program path, arguments, a process role and a RecordingPrompt, then call FormCreate. They
 * inspect the log, timers, settings and prompts, and end with FormClose or FormDestroy. Each test
 * writes its own agent.INI, and language files where the case needs them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "agent/app/MainForm.h"
#include "agent/nls/Nls.h"
#include "tests/support/CoreApplication.h"

using namespace varno;

namespace {

// A prompt that remembers what it was asked.
class RecordingPrompt : public TUserPrompt {
public:
    // Each box is stored as caption|text, so an empty list shows that no message box was raised.
    void MessageBox(const QString& text, const QString& caption, Icon) override { boxes << caption + "|" + text; }
    // Every yes/no question is answered yes, so no start-up path waits on a user.
    bool AskYesNo(const QString&, const QString&) override { return true; }
    QStringList boxes;
};

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this helper: a failed open marks the test
    // failed, and the test itself goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
}

// A folder that holds a copy of the program and its language files.
struct ProgramFolder {
    QTemporaryDir dir;
    ProgramFolder()
    {
        QFile::copy(VARNO_BIN_DIR "/agent", dir.filePath("agent"));
        // The copy is given owner read, write and execute so it can be started as a process.
        QFile::setPermissions(dir.filePath("agent"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* code : {"Cz", "De", "Eng"})
            QFile::copy(QString(VARNO_SOURCE_DIR "/lang/Language.") + code, dir.filePath(QString("Language.") + code));
    }
    QString program() const { return dir.filePath("agent"); }
};

}  // namespace

// With DISPLAY and WAYLAND_DISPLAY removed the agent runs headless. With no agent.INI it must
// print language text 122 exactly once, log the port COM2:19200,N,8,1, keep running and not create
// agent.INI.
TEST(Startup, HeadlessWithoutConfigurationFile)
{
    ProgramFolder folder;
    // The expected warning is read from the same English language file that the program copy
    // loads.
    TNLS nls(folder.dir.path());
    nls.SetLanguage("Eng");
    nls.LoadTexts();
    nls.CloseLanguageFile();
    const QString warning = nls.GetText(122);
    ASSERT_FALSE(warning.isEmpty());

    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    agent.setProcessEnvironment(env);
    agent.start(folder.program(), {});
    ASSERT_TRUE(agent.waitForStarted());
    QByteArray err;
    // Running: wait until the start-up has gone through its last step.
    for (int i = 0; i < 100 && !err.contains("Start Varno Agent"); ++i) {
        agent.waitForReadyRead(100);
        err += agent.readAllStandardError();
    }
    // A further half-second wait collects lines written just after the start marker.
    agent.waitForReadyRead(500);
    err += agent.readAllStandardError();
    EXPECT_EQ(agent.state(), QProcess::Running);
    agent.terminate();  // SIGTERM
    // A normal exit with code 0 after SIGTERM shows the signal leads to an orderly shutdown.
    ASSERT_TRUE(agent.waitForFinished(5000));
    err += agent.readAllStandardError();
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);

    const QString text = QString::fromUtf8(err);
    EXPECT_EQ(text.count(warning), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("COM2:19200,N,8,1")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(folder.dir.filePath("agent.INI")));
}

TEST(Startup, RolesArgumentsAndSettings)
{
    test::EnsureCoreApplication();
    QTemporaryDir dir;
    // No program file is at this path. It only places agent.INI beside the form's program, and
    // that file's [Timer] Interval=50 must reach TimerTick.
    writeFile(dir.filePath("agent.INI"), "[Set]\nIPPort=0\nMaxCache=0\n[Timer]\nInterval=50\n");
    const QString program = dir.filePath("agent");

    struct Case {
        QStringList args;
        bool hidden;
    } cases[] = {{{program}, false},          {{program, "/hide"}, true},        {{program, "x", "/hide", "y"}, true},
                 {{program, "/HIDE"}, false}, {{program, "/hidewindow"}, false}, {{program, "a/hide"}, false}};
    for (const Case& c : cases) {
        RecordingPrompt prompt;
        // TProcessRole{} is neither service nor monitor: a normal window.
        TMainForm form(program, c.args, TProcessRole{}, prompt);
        form.FormCreate();
        EXPECT_EQ(form.TrayPending(), c.hidden) << c.args.join(' ').toStdString();
        EXPECT_EQ(form.WindowVisible(), !c.hidden);
        EXPECT_TRUE(prompt.boxes.isEmpty());  // the file exists: no warning
        EXPECT_EQ(form.TimerTick.interval(), 50);
        EXPECT_TRUE(form.TimerTick.isActive());
        EXPECT_EQ(form.Config().MaxCache, 0);
        // FormClose stops the tick timer and clears the log. Each case also builds a fresh form
        // and a fresh prompt.
        form.FormClose();
        EXPECT_FALSE(form.TimerTick.isActive());
        EXPECT_EQ(form.Log().Count(), 0);  // cleared by the shutdown
    }

    {  // the service stays hidden; a monitor opens nothing
        RecordingPrompt prompt;
        TMainForm service(program, {program, "/service"}, TProcessRole{true, false}, prompt);
        service.FormCreate();
        EXPECT_FALSE(service.WindowVisible());
        service.FormDestroy();

        // The monitor's log must show the service banner but no -OK- or !Err line, since it starts
        // nothing that could succeed or fail.
        TMainForm monitor(program, {program}, TProcessRole{false, true}, prompt);
        monitor.FormCreate();
        QStringList lines;
        for (int i = 0; i < monitor.Log().Count(); ++i)
            lines << monitor.Log().Line(i);
        const QString all = lines.join('\n');
        EXPECT_TRUE(all.contains("---- NT Service -----------"));
        EXPECT_FALSE(all.contains("-OK-"));
        EXPECT_FALSE(all.contains("!Err"));
    }
}

// Settings the agent cannot take as written are logged one line each, and
// the timers run on the values used instead. A monitor reads the same
// settings but opens nothing, so no port is bound here.
TEST(Startup, BadSettingsAreLoggedAndTheValuesUsedTakeEffect)
{
    test::EnsureCoreApplication();
    QTemporaryDir dir;
    writeFile(dir.filePath("agent.INI"),
              "[Set]\nIPPort=12ab\n[Timer]\nInterval=2147483647\nTrapInterval=-5\n\x01\x02garbage\n");
    const QString program = dir.filePath("agent");
    RecordingPrompt prompt;
    TMainForm form(program, {program}, TProcessRole{false, true}, prompt);
    form.FormCreate();

    QStringList errors;
    for (int i = 0; i < form.Log().Count(); ++i) {
        const QString line = form.Log().Line(i);
        if (line.contains(" !Err "))
            errors << line.section(" !Err ", 1);
    }
    // The unreadable line is quoted with \x escapes. An out-of-range Interval is cut to the upper
    // bound 10000, but TrapInterval=-5 gets 5000 rather than the lower bound 1.
    const QStringList expected{
        dir.filePath("agent.INI") + ": 1 of 6 lines are no settings (neither [section], key=value, a comment nor "
                                    "blank, or not UTF-8 text, or with control characters); the first is line 6: "
                                    "\"\\x01\\x02garbage\"",
        "Set/IPPort=12ab is not a number; 1234 used", "Timer/Interval=2147483647 is outside 1 ... 10000 ms; 10000 used",
        "Timer/TrapInterval=-5 is outside 1 ... 3600000 ms; 5000 used"};
    EXPECT_EQ(errors, expected) << errors.join('\n').toStdString();
    EXPECT_EQ(form.Config().IPPort, 1234);
    EXPECT_EQ(form.TimerTick.interval(), 10000);
    EXPECT_TRUE(form.TimerTick.isActive());
    // TimerSMS runs on the TrapInterval value chosen above.
    EXPECT_EQ(form.TimerSMS.interval(), 5000);
    form.FormDestroy();
}

// Switching language rewrites only Lang in agent.INI and keeps every other line and its LF ending.
// It also reloads the texts, so text 116 changes at once.
TEST(Startup, LanguageSwitchWritesOneKey)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("agent.INI"), "[Set]\nLang=Eng\nIPPort=0\n[Log]\nCom_In=1\n");
    writeFile(dir.filePath("Language.De"), "[Texty]\n116=Leitung ausgefallen\n");
    writeFile(dir.filePath("Language.Eng"), "[Texty]\n116=Line failed\n");
    RecordingPrompt prompt;
    TMainForm form(dir.filePath("agent"), {}, TProcessRole{true, true}, prompt);
    form.FormCreate();
    EXPECT_EQ(form.Nls().GetText(116), "Line failed");
    form.SwitchLanguage("De");
    EXPECT_EQ(form.Nls().GetText(116), "Leitung ausgefallen");
    QFile f(dir.filePath("agent.INI"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[Set]\nLang=De\nIPPort=0\n[Log]\nCom_In=1\n");
}

TEST(Startup, MailGatewayStartsWhereTheAgentWorksTheLine)
{
    ProgramFolder folder;
    // The port path does not exist; the test looks only at whether the mail gateway starts.
    writeFile(folder.dir.filePath("agent.INI"), "[Set]\nLang=Eng\nIPPort=0\nPort=/nonexistent/pbx:19200,N,8,1\n");
    RecordingPrompt prompt;
    const auto logLines = [](TMainForm& form) {
        QStringList lines;
        for (int i = 0; i < form.Log().Count(); ++i)
            lines << form.Log().Line(i);
        return lines.join('\n');
    };

    // Without the gateway library: "!Err" with text 127 and why; the service
    // also reports it to the journal.
    TMainForm service(folder.program(), {folder.program(), "/service"}, TProcessRole{true, false}, prompt);
    QStringList events;
    // Each serviceEvent is kept as error: or info: plus its text, to check what the service
    // reports.
    QObject::connect(&service, &TMainForm::serviceEvent,
                     [&events](const QString& text, bool error) { events << (error ? "error:" : "info:") + text; });
    service.FormCreate();
    const QString notStarted = service.GetText(127);
    ASSERT_FALSE(notStarted.isEmpty());
    EXPECT_TRUE(logLines(service).contains("!Err " + notStarted));
    EXPECT_TRUE(logLines(service).contains("libagentq5.so not loaded"));
    EXPECT_TRUE(events.contains("error:" + notStarted)) << events.join('|').toStdString();
    // With the library missing, GatewayActive stays false.
    EXPECT_FALSE(service.Mail602().GatewayActive);
    service.FormDestroy();

    // With the library beside the program and a gateway that accepts the
    // agent: "-OK-" with text 126.
    ASSERT_TRUE(QFile::copy(VARNO_BIN_DIR "/libagentq5.so", folder.dir.filePath("libagentq5.so")));
    // gateway.ini names the user agent and one mailbox. The [M602] keys in agent.INI give the path
    // of gateway.ini, the same user and the program folder.
    writeFile(folder.dir.filePath("gateway.ini"),
              "[Gateway]\nUser=agent\n[Mailbox a]\nPhone=101\nMaildir=" + folder.dir.filePath("mail").toUtf8() + "\n");
    writeFile(folder.dir.filePath("agent.INI"),
              "[Set]\nLang=Eng\nIPPort=0\nPort=/nonexistent/pbx:19200,N,8,1\n[M602]\nCestaKeKonfiguraciMail602=" +
                  folder.dir.filePath("gateway.ini").toUtf8() +
                  "\nUzivatel=agent\nCestaKPracovnimuAdresari=" + folder.dir.path().toUtf8() + "\n");
    TMainForm window(folder.program(), {folder.program()}, TProcessRole{}, prompt);
    window.FormCreate();
    // On failure, the gateway's Problem text is printed to show why.
    EXPECT_TRUE(window.Mail602().GatewayActive) << window.Mail602().Problem().toStdString();
    EXPECT_TRUE(logLines(window).contains("-OK- " + window.GetText(126)));
    window.FormClose();
}
