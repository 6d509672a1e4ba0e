/*
 * Checks the desktop autostart entry that TAutoStart writes, reads back and deletes. Each case
 * points XDG_CONFIG_HOME into a fresh temporary folder through ConfigHome, so the entry lands in
 * that folder's autostart directory. The Exec line is decoded by execWords as a desktop would
 * decode it and must give back the program path and "/hide". When desktop-file-validate is
 * installed it also checks the file. An offline root puts the entry beneath that root instead of
 * under the home.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "agent/service/AutoStart.h"

using namespace varno;

namespace {

// The entry's Exec value read back the way a desktop reads it: string
// escapes, then the quoted word, then "%%".
QStringList execWords(const QString& value)
{
    // First pass: only a doubled backslash becomes one backslash; any other backslash is kept for
    // the quoting pass. For example, `\\\\` becomes `\\`, which inside quotes then reads as one
    // backslash.
    QString s;
    for (int i = 0; i < value.size(); ++i)
        s += (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ? QString(value[++i])
                                                                                : QString(value[i]);
    QStringList words;
    QString word;
    bool quoted = false;
    // Inside quotes a backslash takes the next character literally, a quote toggles quoting, and
    // an unquoted space ends a word.
    for (int i = 0; i < s.size(); ++i) {
        if (quoted && s[i] == '\\' && i + 1 < s.size())
            word += s[++i];
        else if (s[i] == '"')
            quoted = !quoted;
        else if (!quoted && s[i] == ' ') {
            words << word;
            word.clear();
        } else
            word += s[i];
    }
    words << word;
    // Done after splitting, so a "%" in the program, written in the entry as "%%", comes back as a
    // single "%".
    for (QString& w : words)
        w.replace("%%", "%");
    return words;
}

QString readEntry(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct ConfigHome {
    QTemporaryDir dir;
    // Points at a "config" folder that does not exist yet; the destructor unsets the variable so
    // the next case starts from a new folder.
    ConfigHome() { qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8()); }
    ~ConfigHome() { qunsetenv("XDG_CONFIG_HOME"); }
};

}  // namespace

TEST(AutoStart, OnWritesAValidEntryThatStartsTheProgramHidden)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    for (const QString program :
         {"/usr/lib/varno-agent/agent", "/home/ops/My Agent/agent", "/srv/100% \"odd\" $dir `x` \\back/agent"}) {
        ConfigHome home;
        const TAutoStart autoStart(program);
        EXPECT_EQ(autoStart.EntryPath(), home.dir.filePath("config") + "/autostart/varno-agent.desktop");
        EXPECT_FALSE(autoStart.Query9xAutoStart());
        ASSERT_TRUE(autoStart.Set9xAutoStart(true));
        EXPECT_TRUE(autoStart.Query9xAutoStart());

        const QString entry = readEntry(autoStart.EntryPath());
        const QString exec = entry.section("\nExec=", 1).section('\n', 0, 0);
        EXPECT_EQ(execWords(exec), QStringList({program, "/hide"})) << exec.toStdString();
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {autoStart.EntryPath()});
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
        }

        EXPECT_TRUE(autoStart.Set9xAutoStart(false));
        EXPECT_FALSE(QFile::exists(autoStart.EntryPath()));
        EXPECT_FALSE(autoStart.Query9xAutoStart());
        EXPECT_TRUE(autoStart.Set9xAutoStart(false));  // off twice is no failure
    }
    // Skipped after the loop, so every other check has still run.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is missing; the entries were not validated";
}

// Only an entry that would start something counts as on.
TEST(AutoStart, AnEntryIsOnOnlyWhenItStartsSomething)
{
    // An empty Exec, Hidden=true, Exec outside the [Desktop Entry] group, and an empty file each
    // count as off.
    const std::pair<QByteArray, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/opt/agent /hide\n", true},
        {"[Desktop Entry]\nExec=\n", false},
        {"[Desktop Entry]\nExec=/opt/agent\nHidden=true\n", false},
        {"[Other]\nExec=/opt/agent\n", false},
        {"", false},
    };
    for (const auto& [text, on] : cases) {
        ConfigHome home;
        const TAutoStart autoStart("/opt/agent");
        // ConfigHome creates only the temporary folder, so the autostart directory is made here
        // before the entry is written.
        QDir().mkpath(home.dir.filePath("config/autostart"));
        QFile f(autoStart.EntryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        EXPECT_EQ(autoStart.Query9xAutoStart(), on) << text.toStdString();
    }
}

TEST(AutoStart, UnderAnOfflineRootTheEntryLiesBeneathIt)
{
    ConfigHome home;
    QTemporaryDir root;
    const TAutoStart autoStart("/opt/agent", root.path());
    // The root is put directly in front of the usual path, and the home's own autostart folder
    // gets no entry.
    EXPECT_EQ(autoStart.EntryPath(), root.path() + home.dir.filePath("config") + "/autostart/varno-agent.desktop");
    ASSERT_TRUE(autoStart.Set9xAutoStart(true));
    EXPECT_TRUE(QFile::exists(autoStart.EntryPath()));
    EXPECT_FALSE(QFile::exists(home.dir.filePath("config/autostart/varno-agent.desktop")));
}
