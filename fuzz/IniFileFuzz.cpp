// Feeds arbitrary profile (INI) files to the profile reader and its one-key
// write, and checks for every input that
//   - no key or value read contains a line break, a key is never empty, has no
//     "=", no surrounding blanks and does not begin a comment or a section,
//     and a value is never longer than 2047 characters;
//   - a section lists every key of its first occurrence once (names compare
//     without regard to case), and each key's single read gives the value the
//     section listed;
//   - integer reads agree with the integer parser, which reads back what
//     it would be given in decimal and in both hexadecimal forms;
//   - the lines the reader cannot take are counted within the file's lines,
//     the first of them named, and its text made fit for a log line has no
//     control character;
//   - a value written with the write function reads back the same (cut at
//     2047 characters), in place of the old value or after the section's
//     last key, and every other key of the file reads as before, both
//     through the object that wrote and through a fresh reader of the file.
//
// Input: the file's bytes. The keys, sections and values written are taken
// from what the file holds and from its first and last bytes, so that the
// fuzzer steers them too.
#include "fuzz/FuzzCheck.h"
#include "platform/profile/IniFile.h"
#include "platform/text/LogText.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using varno::TIniFile;
using Entries = QList<QPair<QString, QString>>;

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The names of the sections the file's lines open, each once.
QStringList SectionNames(const QString& file)
{
    QStringList names;
    const QString text = file.startsWith(QChar(0xFEFF)) ? file.mid(1) : file;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        const QString name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        if (std::none_of(names.begin(), names.end(), [&](const QString& n) { return Same(n, name); }))
            names << name;
    }
    return names;
}

void CheckInteger(int value)
{
    CHECK(TIniFile::ParseInteger(QString::number(value)) == value);
    const QString hex = QString::number(static_cast<uint>(value), 16);
    CHECK(TIniFile::ParseInteger(QStringLiteral("0x") + hex) == value);
    CHECK(TIniFile::ParseInteger(QStringLiteral("$") + hex.toUpper()) == value);
}

// What one section lists, checked against the single reads.
Entries CheckSection(const TIniFile& ini, const QString& section)
{
    Entries entries = ini.ReadSection(section);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto& [key, value] = entries[i];
        CHECK(!key.isEmpty());
        CHECK(key == key.trimmed());
        CHECK(!key.contains(QLatin1Char('\n')) && !key.contains(QLatin1Char('=')));
        CHECK(!key.startsWith(QLatin1Char(';')) && !key.startsWith(QLatin1Char('[')));
        CHECK(!value.contains(QLatin1Char('\n')));
        CHECK(value.size() <= TIniFile::MaxValueLength);
        for (qsizetype j = 0; j < i; ++j)
            CHECK(!Same(entries[j].first, key));
        CHECK(ini.ReadString(section, key, QStringLiteral("\n-missing-")) == value);
        const auto number = TIniFile::ParseInteger(value);
        CHECK(ini.ReadInteger(section, key, -7) == number.value_or(-7));
        CHECK(ini.ReadBool(section, key, false) == (number.value_or(0) != 0));
        if (number)
            CheckInteger(*number);
    }
    // A name with a line break is never found: it cannot be on one line.
    CHECK(ini.ReadString(section, QStringLiteral("a\nb"), QStringLiteral("\n-missing-")) ==
          QStringLiteral("\n-missing-"));
    return entries;
}

// Every key line of the section's first occurrence is listed, under a name
// that a single read takes for it, with the value that read gives.
void CheckListed(const TIniFile& ini, const QString& text, const QString& section, const Entries& entries)
{
    bool inside = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            if (inside)
                return;
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            inside = Same((close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed(), section);
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (!inside || t.startsWith(QLatin1Char(';')) || eq <= 0 || t.left(eq).trimmed().isEmpty())
            continue;
        const QString key = t.left(eq).trimmed();
        const auto listed =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return Same(e.first, key); });
        CHECK(listed != entries.end());
        CHECK(ini.ReadString(section, key, QString()) == listed->second);
    }
}

// A text made fit to be written as a value (or key, or section name): no line
// break, no surrounding blanks, no pair of surrounding quotes (which a read
// drops), nothing that makes its line a comment or a section.
QString Value(QString text)
{
    text.remove(QLatin1Char('\n'));
    text = text.trimmed();
    if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
        text.back() == text.front())
        text.append(QLatin1Char('.'));
    return text;
}

QString Key(QString text)
{
    text.remove(QLatin1Char('='));
    text.remove(QLatin1Char('\r'));
    text = Value(text);
    while (text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('[')))
        text = text.mid(1).trimmed();
    return text.isEmpty() ? QStringLiteral("Key") : text;
}

QString Section(QString text)
{
    text.remove(QLatin1Char(']'));
    text.remove(QLatin1Char('\r'));
    return Value(text);
}

struct TWrite {
    QString Section, Key, Value;
};

// Writes one key and checks the whole file afterwards.
void CheckWrite(TIniFile& ini, const QStringList& sections, const TWrite& w)
{
    QList<Entries> before;
    for (const QString& s : sections)
        before << ini.ReadSection(s);
    const Entries target = ini.ReadSection(w.Section);

    QString error;
    CHECK(ini.WriteString(w.Section, w.Key, w.Value, &error));
    CHECK(ini.Exists());

    Entries expected = target;
    const QString stored = w.Value.left(TIniFile::MaxValueLength);
    const auto old =
        std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return Same(e.first, w.Key); });
    if (old != expected.end())
        *old = {w.Key, stored};
    else
        expected.append({w.Key, stored});

    const TIniFile fresh(ini.Path());
    for (const TIniFile* reader : {static_cast<const TIniFile*>(&ini), &fresh}) {
        CHECK(CheckSection(*reader, w.Section) == expected);
        CHECK(reader->ReadString(w.Section, w.Key, QString()) == stored);
        for (qsizetype i = 0; i < sections.size(); ++i) {
            if (!Same(sections[i], w.Section))
                CHECK(reader->ReadSection(sections[i]) == before[i]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("agent.INI"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    TIniFile ini(path);
    CHECK(ini.Exists());
    const QString text = Text(data, size);
    QStringList sections = SectionNames(text);
    CHECK(ini.ReadString(QStringLiteral("no\nsuch section"), QStringLiteral("Key"), QStringLiteral("def")) ==
          QStringLiteral("def"));

    const TIniFile::TUnreadable odd = ini.Unreadable();
    CHECK(odd.Count >= 0 && odd.Count <= odd.Lines);
    CHECK((odd.Count == 0) == (odd.First == 0));
    CHECK(odd.First <= odd.Lines);
    const QString shown = varno::Printable(odd.FirstText);
    CHECK(std::none_of(shown.begin(), shown.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }));

    Entries first;
    QString firstSection;
    const QString lines = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    for (const QString& s : sections) {
        const Entries entries = CheckSection(ini, s);
        CheckListed(ini, lines, s, entries);
        if (first.isEmpty() && !entries.isEmpty()) {
            first = entries;
            firstSection = s;
        }
    }

    // The values written come from the file's first and last bytes.
    const size_t edge = std::min<size_t>(size, 48);
    const QString head = Text(data, edge);
    const QString tail = Text(data + size - edge, edge);
    const QString value = Value(tail);
    const QString home = sections.isEmpty() ? QStringLiteral("Set") : sections.front();

    QList<TWrite> writes;
    // An existing key gets a new value, one past the length limit once.
    if (!first.isEmpty()) {
        writes.append({firstSection, first.front().first, value});
        writes.append({firstSection, first.back().first, value + QString(TIniFile::MaxValueLength, QLatin1Char('v'))});
    }
    // A new key in a section that may exist, and one in a new section.
    writes.append({home, Key(head), value});
    writes.append({Section(tail + QStringLiteral(" new")), Key(tail), Value(head)});

    for (const TWrite& w : writes) {
        CheckWrite(ini, sections, w);
        if (std::none_of(sections.begin(), sections.end(), [&](const QString& s) { return Same(s, w.Section); }))
            sections << w.Section;
    }
    return 0;
}
