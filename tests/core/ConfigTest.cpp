/*
 * Checks how TConfig::ReadMain turns an agent.INI read through TIniFile into settings and
 * warnings. Each test writes a file into a QTemporaryDir, or reads none at all, and compares
 * fields with fixed numbers or with a default-built TConfig. The cases cover: a missing file, a
 * file of mixed good and bad values, one bad value at a time, a binary file, a few odd lines among
 * good ones, and the packaged file. A bad value must give exactly one warning line and leave a
 * known value in effect.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "agent/core/Config.h"
#include "platform/profile/IniFile.h"

using namespace varno;

TEST(Config, DefaultsWithoutFile)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("agent.INI"));
    TConfig c;
    QStringList warnings;
    // The file was never written, so ReadMain sees no keys at all; that must give the defaults
    // below and no warning.
    c.ReadMain(ini, &warnings);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(c.Port, "COM2:19200,N,8,1");
    EXPECT_EQ(c.IPPort, 1234);
    EXPECT_EQ(c.MaxCache, 110);
    EXPECT_TRUE(c.ReadUct);
    EXPECT_FALSE(c.SendUct);
    EXPECT_EQ(c.UctFile, "DATA.NEW");
    EXPECT_FALSE(c.QLIN);
    EXPECT_TRUE(c.Log.Com_In && c.Log.Com_PureIn && c.Log.TcpIp_In);
    EXPECT_FALSE(c.Log.Com_Out || c.Log.Com_LocOut || c.Log.TcpIp_Out || c.Log.Extent);
    EXPECT_EQ(c.Timer.Interval, 100);
    EXPECT_EQ(c.Timer.MaxErrorTick, 600);
    EXPECT_TRUE(c.Prefix.isEmpty());
}

TEST(Config, ValuesFromFile)
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("agent.INI"));
        f.open(QIODevice::WriteOnly);
        f.write("[Set]\nPort=COM1:57600,E,7,2\nIPPort=$4D2\nMaxCache=0\nSendUct=7\nReadUct=no\nQLIN=1\n"
                "[Log]\nTCP/IP_Out=1\nExtent=0x1\nCom_In=0\n"
                "[Timer]\nInterval=50\nMaxTick=3\nANInterval=0\nSWInterval=-4\nMaxError=abc\n"
                "[Prefix]\n0=420\n00=\n9=+\n");
    }
    TIniFile ini(dir.filePath("agent.INI"));
    TConfig c;
    QStringList warnings;
    c.ReadMain(ini, &warnings);
    EXPECT_EQ(c.Port, "COM1:57600,E,7,2");
    // $4D2 is hexadecimal for 1234, which equals the default, so this only shows that the $ form
    // is read; it adds no warning to the four counted below.
    EXPECT_EQ(c.IPPort, 1234);
    EXPECT_EQ(c.MaxCache, 0);
    EXPECT_TRUE(c.SendUct);
    // "no" is not taken as a boolean word: ReadUct keeps its default of true, and this gives one
    // of the four warnings.
    EXPECT_TRUE(c.ReadUct);  // unparsable boolean: default
    EXPECT_TRUE(c.QLIN);
    EXPECT_TRUE(c.Log.TcpIp_Out);
    EXPECT_TRUE(c.Log.Extent);
    EXPECT_FALSE(c.Log.Com_In);
    EXPECT_EQ(c.Timer.Interval, 50);
    EXPECT_EQ(c.Timer.MaxTick, 3);
    // MaxError=abc is not a number, so the default 6 is used and warned about, while MaxTick=3 in
    // the same section is still read.
    EXPECT_EQ(c.Timer.MaxError, 6);
    EXPECT_EQ(c.Timer.ANInterval, 600);  // zero and negative intervals are refused
    EXPECT_EQ(c.Timer.SWInterval, 600);
    EXPECT_EQ(warnings.size(), 4);  // ANInterval, SWInterval, MaxError, ReadUct
    // Prefix entries are kept as key=value text in file order; "00=" has an empty value and is
    // dropped, as an empty value counts as a missing key.
    EXPECT_EQ(c.Prefix, QStringList({"0=420", "9=+"}));
}

namespace {

// The settings read from a real file holding contents.
TConfig ReadFrom(const QTemporaryDir& dir, const QByteArray& contents, QStringList* warnings)
{
    QFile f(dir.filePath("agent.INI"));
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; a failed
    // open is still reported.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
    f.close();
    TConfig c;
    // The TIniFile is a temporary, so ReadMain must read everything it needs during this call.
    c.ReadMain(TIniFile(f.fileName()), warnings);
    return c;
}

bool HasControlCharacter(const QString& text)
{
    // Flags C0 controls and DEL, so the garbage test can prove raw bytes never reach the warning
    // text.
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
}

}  // namespace

// Each bad value gives one line that names section, key, the value as
// written and the value used, and that value is the one in effect.
TEST(Config, EachBadValueIsToldOnceAndPutRight)
{
    // field is a plain function pointer; the lambdas below capture nothing, so they convert to it.
    struct Case {
        QByteArray lines;
        QString warning;  // empty: the value is taken without a word
        int (*field)(const TConfig&);
        int inEffect;
    };
    auto ipPort = [](const TConfig& c) { return c.IPPort; };
    auto maxCache = [](const TConfig& c) { return c.MaxCache; };
    auto maxClients = [](const TConfig& c) { return c.MaxClients; };
    auto idle = [](const TConfig& c) { return c.ClientIdleTimeout; };
    auto interval = [](const TConfig& c) { return c.Timer.Interval; };
    auto anTimeOut = [](const TConfig& c) { return c.Timer.ANTimeOut; };
    auto bezDat = [](const TConfig& c) { return c.Timer.URIntervalBezDat; };
    auto maxTick = [](const TConfig& c) { return c.Timer.MaxTick; };
    auto maxError = [](const TConfig& c) { return c.Timer.MaxError; };
    auto maxErrorTick = [](const TConfig& c) { return c.Timer.MaxErrorTick; };
    auto reopen = [](const TConfig& c) { return c.Timer.ReopenInterval; };
    auto comIn = [](const TConfig& c) { return static_cast<int>(c.Log.Com_In); };
    auto qlin = [](const TConfig& c) { return static_cast<int>(c.QLIN); };
    const Case cases[] = {
        {"[Set]\nIPPort=12ab", "Set/IPPort=12ab is not a number; 1234 used", ipPort, 1234},
        {"[Set]\nIPPort=70000", "Set/IPPort=70000 is outside 0 ... 65535; 1234 used", ipPort, 1234},
        {"[Set]\nIPPort=-1", "Set/IPPort=-1 is outside 0 ... 65535; 1234 used", ipPort, 1234},
        {"[Set]\nIPPort=0", "", ipPort, 0},  // the system picks a free port
        {"[Set]\nIPPort=$FFFF", "", ipPort, 65535},
        {"[Set]\nIPPort=", "", ipPort, 1234},  // no value: as if the key were missing
        {"[Set]\nIPPort=12\xe2\x80\x8b", "Set/IPPort=12\\u200B is not a number; 1234 used", ipPort, 1234},
        {"[Set]\nIPPort=%1%2%3", "Set/IPPort=%1%2%3 is not a number; 1234 used", ipPort, 1234},
        {"[Set]\nMaxCache=-5", "Set/MaxCache=-5 is outside 0 ... 1048576 entries; 0 used", maxCache, 0},
        {"[Set]\nMaxCache=2000000", "Set/MaxCache=2000000 is outside 0 ... 1048576 entries; 1048576 used", maxCache,
         1048576},
        {"[Set]\nMaxClients=$FFFFFFFF", "Set/MaxClients=$FFFFFFFF is outside 0 ... 65535; 0 used", maxClients, 0},
        {"[Set]\nClientIdleTimeout=100000", "Set/ClientIdleTimeout=100000 is outside 0 ... 86400 s; 86400 used", idle,
         86400},
        {"[Timer]\nInterval=2147483647", "Timer/Interval=2147483647 is outside 1 ... 10000 ms; 10000 used", interval,
         10000},
        {"[Timer]\nInterval=0", "Timer/Interval=0 is outside 1 ... 10000 ms; 100 used", interval, 100},
        {"[Timer]\nInterval=10000", "", interval, 10000},
        {"[Timer]\nInterval=1", "", interval, 1},
        {"[Timer]\nURIntervalBezDat=99999999999",
         "Timer/URIntervalBezDat=99999999999 is outside 1 ... 3600000 ms; 3600000 used", bezDat, 3600000},
        {"[Timer]\nANTimeOut=-1", "Timer/ANTimeOut=-1 is outside 0 ... 3600 s; 10 used", anTimeOut, 10},
        {"[Timer]\nMaxTick=0", "Timer/MaxTick=0 is outside 1 ... 1000 ticks; 9 used", maxTick, 9},
        {"[Timer]\nMaxTick=-3", "Timer/MaxTick=-3 is outside 1 ... 1000 ticks; 9 used", maxTick, 9},
        {"[Timer]\nMaxError=0", "Timer/MaxError=0 is outside 1 ... 1000; 6 used", maxError, 6},
        {"[Timer]\nMaxErrorTick=-1", "Timer/MaxErrorTick=-1 is outside 1 ... 100000 ticks; 600 used", maxErrorTick,
         600},
        {"[Timer]\nMaxErrorTick=-99999999999",
         "Timer/MaxErrorTick=-99999999999 is outside 1 ... 100000 ticks; 600 used", maxErrorTick, 600},
        // Seconds that would overflow as milliseconds.
        {"[Timer]\nReopenInterval=3000000", "Timer/ReopenInterval=3000000 is outside 0 ... 3600 s; 3600 used", reopen,
         3600},
        {"[Timer]\nReopenInterval=0", "", reopen, 0},
        {"[Log]\nCom_In=yes", "Log/Com_In=yes is not a number (0 is off, 1 on); 1 used", comIn, 1},
        {"[Set]\nQLIN=on", "Set/QLIN=on is not a number (0 is off, 1 on); 0 used", qlin, 0},
        {"[Set]\nQLIN=$10", "", qlin, 1},
    };
    // A fresh directory per case keeps one case's file from leaking into the next. The newline
    // appended after the case's lines ends the last line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        QTemporaryDir dir;
        QStringList warnings;
        const TConfig config = ReadFrom(dir, c.lines + "\n", &warnings);
        // An empty warning means none is expected. Otherwise exactly that one line must appear:
        // not two, and no extra notice for the value in effect.
        EXPECT_EQ(warnings, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
        EXPECT_EQ(c.field(config), c.inEffect);
    }
}

// Real bytes of a file that is no settings file: one line tells, without
// the bytes themselves, and every setting keeps its default.
TEST(Config, AGarbageFileIsToldOnceAndLeavesTheDefaults)
{
    // A PNG signature followed by 8192 bytes from a fixed seed, so every run reads the same file.
    QByteArray garbage("\x89PNG\r\n\x1a\n", 8);
    std::mt19937 random(20240611);
    for (int i = 0; i < 8192; ++i)
        garbage.append(static_cast<char>(random() & 0xFF));
    QTemporaryDir dir;
    QStringList warnings;
    const TConfig c = ReadFrom(dir, garbage, &warnings);

    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    // The groups are: the file path, the count of odd lines, the total line count, and the first
    // odd line's text as shown in the warning.
    const QRegularExpression told(QStringLiteral("^(.*): (\\d+) of (\\d+) lines are no settings .*; the first is "
                                                 "line 1: \"(.*)\"$"));
    const QRegularExpressionMatch m = told.match(warnings[0]);
    ASSERT_TRUE(m.hasMatch()) << warnings[0].toStdString();
    EXPECT_EQ(m.captured(1), dir.filePath("agent.INI"));
    // Random bytes make most lines odd, so the odd count must exceed half the total.
    EXPECT_GT(m.captured(2).toInt(), m.captured(3).toInt() / 2);
    // The first line holds a non-text byte before "PNG" and ends in \r. It must show ending in
    // PNG, with those bytes left out or made printable.
    EXPECT_TRUE(m.captured(4).endsWith("PNG")) << m.captured(4).toStdString();
    EXPECT_FALSE(HasControlCharacter(warnings[0]));

    const TConfig defaults;
    EXPECT_EQ(c.Port, defaults.Port);
    EXPECT_EQ(c.IPPort, defaults.IPPort);
    EXPECT_EQ(c.MaxCache, defaults.MaxCache);
    EXPECT_EQ(c.Timer.Interval, defaults.Timer.Interval);
    EXPECT_EQ(c.Timer.MaxTick, defaults.Timer.MaxTick);
    EXPECT_TRUE(c.Prefix.isEmpty());
}

// A few odd lines among good ones: counted, the first named, the good ones
// read. Comments with "#" and blank lines are no odd lines.
TEST(Config, OddLinesAmongSettingsAreCountedAndTheRestIsRead)
{
    QTemporaryDir dir;
    QStringList warnings;
    const TConfig c = ReadFrom(dir,
                               "# written by hand\n[Set]\nIPPort=4321\n\nthis is no setting\n[Timer]\n"
                               "Interval=50\nMax\tTick\x02=3\n[Trapy]\nSubject=P\xf8\xedjem\n",
                               &warnings);
    EXPECT_EQ(warnings, QStringList{dir.filePath("agent.INI") +
                                    ": 3 of 10 lines are no settings (neither [section], key=value, a comment nor "
                                    "blank, or not UTF-8 text, or with control characters); the first is line 5: "
                                    "\"this is no setting\""});
    EXPECT_EQ(c.IPPort, 4321);
    EXPECT_EQ(c.Timer.Interval, 50);
    // The MaxTick line was rejected for its control characters, so the default 9 remains.
    EXPECT_EQ(c.Timer.MaxTick, 9);
}

// The settings file the package installs shows every default, each within
// its range: read as it is, nothing is put right.
TEST(Config, ThePackagedFileGivesTheDefaultsWithoutAWord)
{
    // ASSERT on Exists, because a missing file would also give defaults with no warning and so
    // pass falsely.
    const TIniFile ini(VARNO_SOURCE_DIR "/packaging/agent.INI");
    ASSERT_TRUE(ini.Exists());
    TConfig c;
    QStringList warnings;
    c.ReadMain(ini, &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    const TConfig defaults;
    EXPECT_EQ(c.Port, defaults.Port);
    EXPECT_EQ(c.IPPort, defaults.IPPort);
    EXPECT_EQ(c.MaxCache, defaults.MaxCache);
    EXPECT_EQ(c.Timer.Interval, defaults.Timer.Interval);
    // MaxErrorTick and ReopenInterval are compared too, so a packaged value that differs from the
    // default is caught even when it lies within range.
    EXPECT_EQ(c.Timer.MaxErrorTick, defaults.Timer.MaxErrorTick);
    EXPECT_EQ(c.Timer.ReopenInterval, defaults.Timer.ReopenInterval);
}
