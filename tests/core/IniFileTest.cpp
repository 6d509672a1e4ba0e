/*
 * Tests the INI reader and writer against real files in a temporary folder. Each test writes raw
 * bytes with writeFile, opens a TIniFile on that path, and checks one of three things: the values
 * read, the report of unreadable lines, or the exact bytes left after a write, read back with
 * readFile. Reads are checked for names that ignore case, trimming and quote removal, which
 * occurrence is used, integer parsing and defaults. Writes are checked for changing one line or
 * appending a key or section, creating a missing file, failing in a missing folder and writing
 * through a symbolic link.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/profile/IniFile.h"

using varno::TIniFile;

namespace {

// Each call in the same folder writes the same t.INI and replaces what an earlier call put there.
// The later empty-file check relies on this.
QString writeFile(const QTemporaryDir& dir, const QByteArray& contents)
{
    QString path = dir.filePath("t.INI");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(contents);
    return path;
}

// Returns the whole file as bytes, so tests can compare line endings and line order exactly.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

// Section and key names match ignoring case, so "Set" and "SET" both find [set], and "quoted"
// finds Quoted. A value loses its surrounding blanks and then one matching pair of double or
// single quotes. Blanks inside the quotes are kept.
TEST(IniFile, NamesIgnoreCaseValuesLoseBlanksAndQuotes)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "; comment\r\n"
                                        "[set]\r\n"
                                        "  PORT =  COM3:9600,N,8,1  \r\n"
                                        "Quoted=\"  spaced  \"\r\n"
                                        "Single='x'\r\n"
                                        "Half=\"open\r\n"
                                        "Empty=\r\n"
                                        "port=second occurrence\r\n"
                                        "[Other]\r\n"
                                        "Port=wrong section\r\n"
                                        "[SET]\r\n"
                                        "Late=later section of the same name\r\n");
    const TIniFile ini(path);
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadString("Set", "Port", "d"), "COM3:9600,N,8,1");
    EXPECT_EQ(ini.ReadString("SET", "quoted", "d"), "  spaced  ");
    EXPECT_EQ(ini.ReadString("Set", "Single", "d"), "x");
    // A lone opening quote is not a pair, so it stays part of the value.
    EXPECT_EQ(ini.ReadString("Set", "Half", "d"), "\"open");
    // An empty value comes back empty rather than as the default. Only a missing key or a missing
    // section gives the default.
    EXPECT_EQ(ini.ReadString("Set", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Set", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nowhere", "Port", "d"), "d");
    EXPECT_EQ(ini.ReadString("Set", "Late", "d"), "d");  // only the first [Set] counts
}

// Integers are read as decimal with a sign, or as hexadecimal written 0x, 0X or $. Any text that
// is not a whole number in range gives the default 77.
TEST(IniFile, IntegersDecimalAndHexadecimal)
{
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "[T]\nDec=1234\nNeg=-5\nHex1=0x1F\nHex2=0X1f\nHex3=$FF\nAll=$FFFFFFFF\nBad=12a\nBadHex=0x\n"
                       "Blank=\nFloat=1.5\nHuge=99999999999\nLongHex=$123456789\nBool0=0\nBoolHex=$10\n");
    const TIniFile ini(path);
    // $FFFFFFFF fills 32 bits and comes back as -1. $123456789 needs more than 32 bits and
    // 99999999999 exceeds int, so both fall back to 77, as do 1.5, 12a and a bare 0x.
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"Dec", 1234}, {"Neg", -5},     {"Hex1", 31},   {"Hex2", 31},  {"Hex3", 255},
                 {"All", -1},   {"Bad", 77},     {"BadHex", 77}, {"Blank", 77}, {"Float", 77},
                 {"Huge", 77},  {"LongHex", 77}, {"Missing", 77}};
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInteger("T", c.key, 77), c.expected) << c.key;
    // A readable integer is true unless it is zero, so $10, which is 16, reads as true. An
    // unreadable value such as 12a returns whichever default is passed, as the two Bad reads show.
    EXPECT_FALSE(ini.ReadBool("T", "Bool0", true));
    EXPECT_TRUE(ini.ReadBool("T", "BoolHex", false));
    EXPECT_TRUE(ini.ReadBool("T", "Bad", true));
    EXPECT_FALSE(ini.ReadBool("T", "Bad", false));
}

// Lines that are no settings are told by count and first line number; the
// reader still takes from them what it can.
TEST(IniFile, UnreadableLinesAreCountedAndNotDropped)
{
    QTemporaryDir dir;
    static const char text[] = "\xEF\xBB\xBF; comment\r\n[Set]\r\n\r\n# hash comment\r\n\tKey = v\r\n"
                               "Bad=\xff\xfe\r\nnot a setting\r\n[open section\r\nNul=a\0b\r\n";
    // sizeof text - 1 keeps the embedded NUL of the last line and drops only the terminator. A
    // QByteArray built from the pointer alone would stop at the NUL.
    const TIniFile ini(writeFile(dir, QByteArray(text, sizeof text - 1)));
    const TIniFile::TUnreadable odd = ini.Unreadable();
    EXPECT_EQ(odd.Lines, 9);
    EXPECT_EQ(odd.Count, 3);
    EXPECT_EQ(odd.First, 6);
    // FirstText holds the line after decoding, so the bad bytes appear already replaced, not raw.
    EXPECT_EQ(odd.FirstText, QString::fromUtf8("Bad=\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ(ini.ReadString("Set", "Key", ""), "v");
    // The counted line is still read: Bad returns its decoded text instead of being dropped.
    EXPECT_EQ(ini.ReadString("Set", "Bad", ""), QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd"));

    // An empty file has zero lines. A missing file reports nothing, and First 0 means no such
    // line, since line numbers start at 1.
    EXPECT_EQ(TIniFile(writeFile(dir, "")).Unreadable().Lines, 0);
    const TIniFile::TUnreadable none = TIniFile(dir.filePath("missing.INI")).Unreadable();
    EXPECT_EQ(none.Count, 0);
    EXPECT_EQ(none.First, 0);
}

TEST(IniFile, LongValueIsCut)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[S]\nK=" + QByteArray(3000, 'a') + "\n");
    // A 3000-character value comes back cut to exactly MaxValueLength characters.
    EXPECT_EQ(TIniFile(path).ReadString("S", "K", "").size(), TIniFile::MaxValueLength);
}

// ReadSection keeps file order, and among keys equal ignoring case it keeps only the first, so b=2
// wins over B=3. The commented c=4 and the line without '=' are skipped, while d with an empty
// value is listed. [X] ends the section.
TEST(IniFile, SectionInFileOrderFirstValueWins)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[Prefix]\nb=2\na=1\nB=3\n;c=4\nnoequals\nd=\n[X]\ne=5\n");
    const auto entries = TIniFile(path).ReadSection("prefix");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], qMakePair(QString("b"), QString("2")));
    EXPECT_EQ(entries[1], qMakePair(QString("a"), QString("1")));
    EXPECT_EQ(entries[2], qMakePair(QString("d"), QString("")));
}

// A section lists a key once exactly when a read finds the first of its
// spellings, also for letters whose lower case and case folding differ.
TEST(IniFile, SectionAndReadsAgreeOnWhichKeysAreTheSame)
{
    QTemporaryDir dir;
    // Getting two entries shows keys are compared by case folding. Folding pairs the first two
    // keys and pairs the last two, whereas plain lower-casing would keep all four apart.
    const QString path =
        writeFile(dir, "[S]\n\xc5\xbf=1\ns=2\n\xcf\x82=3\n\xcf\x83=4\n");  // long s, s, final sigma, sigma
    const TIniFile ini(path);
    const auto entries = ini.ReadSection("S");
    ASSERT_EQ(entries.size(), 2);
    for (const auto& [key, value] : entries)
        EXPECT_EQ(ini.ReadString("S", key, ""), value) << key.toStdString();
    // Reading "s" finds the first spelling of its pair, so it returns 1 from the earlier key, not
    // 2.
    EXPECT_EQ(ini.ReadString("S", "s", ""), "1");
}

TEST(IniFile, WriteKeepsEveryOtherLine)
{
    QTemporaryDir dir;
    const QByteArray before =
        "; settings of the agent\r\n[Set]\r\nLang=Cz\r\nPort=COM1:9600,N,8,1\r\n\r\n[Log]\r\nCom_In=0\r\n";
    const QString path = writeFile(dir, before);

    // The key's line is replaced in place with the spelling passed in, PORT. The section header
    // keeps its written spelling, and the CRLF endings and all other bytes stay as they were.
    ASSERT_TRUE(TIniFile::WriteProfileString(path, "set", "PORT", "COM3:19200,N,8,1"));
    EXPECT_EQ(readFile(path),
              "; settings of the agent\r\n[Set]\r\nLang=Cz\r\nPORT=COM3:19200,N,8,1\r\n\r\n[Log]\r\nCom_In=0\r\n");

    // A new key goes to the end of its section, before the blank line.
    ASSERT_TRUE(TIniFile::WriteProfileString(path, "Set", "QLIN", "1"));
    EXPECT_EQ(readFile(path), "; settings of the agent\r\n[Set]\r\nLang=Cz\r\nPORT=COM3:19200,N,8,1\r\nQLIN=1\r\n"
                              "\r\n[Log]\r\nCom_In=0\r\n");

    // A new section is appended.
    ASSERT_TRUE(TIniFile::WriteProfileString(path, "Trapy", "Subject", "PBX"));
    // The appended section follows the last line directly and takes CRLF like the rest of this
    // file. A newly created file gets plain LF instead.
    EXPECT_TRUE(readFile(path).endsWith("Com_In=0\r\n[Trapy]\r\nSubject=PBX\r\n"));
}

// An object made before its file exists sees the file after its own WriteString, so later reads
// need no new object.
TEST(IniFile, WriteCreatesMissingFileAndObjectSeesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.INI");
    TIniFile ini(path);
    EXPECT_FALSE(ini.Exists());
    ASSERT_TRUE(ini.WriteString("Set", "Lang", "De"));
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadString("Set", "Lang", ""), "De");
    EXPECT_EQ(readFile(path), "[Set]\nLang=De\n");
}

TEST(IniFile, WriteIntoUnwritableFolderFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing-folder/agent.INI");
    QString error;
    // Writing does not create folders: a missing parent folder makes the write return false and
    // fills error.
    EXPECT_FALSE(TIniFile::WriteProfileString(path, "Set", "Lang", "De", &error));
    EXPECT_FALSE(error.isEmpty());
}

// An installed agent reaches /etc's configuration through a link beside the
// program: a written key lands in the target, and the link stays a link.
TEST(IniFile, WritingThroughALinkWritesItsTargetAndKeepsTheLink)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("etc"));
    const QString target = dir.filePath("etc/agent.INI");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Set]\nPort=COM2\n");
    f.close();
    const QString link = dir.filePath("agent.INI");
    // The link holds a relative path, which is resolved against the link's own folder.
    ASSERT_TRUE(QFile::link("etc/agent.INI", link));

    QString error;
    ASSERT_TRUE(TIniFile::WriteProfileString(link, "Set", "Lang", "De", &error)) << error.toStdString();

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    // Port=COM2 survives, and Lang=De is added at the end of [Set] in the target file, not in the
    // link.
    EXPECT_EQ(readFile(target), "[Set]\nPort=COM2\nLang=De\n");
    EXPECT_EQ(TIniFile(link).ReadString("Set", "Port", ""), "COM2");
}
