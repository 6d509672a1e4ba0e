/*
 * Reads a profile (INI) file into memory as decoded lines and answers reads from those lines,
 * comparing section and key names without regard to case. Each read finds only the first section
 * of a given name and, within it, the first line whose key matches. ReadSection lists that same
 * section and drops later duplicates of a key. Values lose surrounding blanks and one pair of
 * matching quotes, and are cut to MaxValueLength characters. A write reads the file again from
 * disk, edits that line list, saves it through a temporary file, and WriteString then reloads the
 * object's lines.
 */
#include "platform/profile/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

namespace varno {
namespace {

// "[name] anything" gives name; other lines give an empty result.
bool sectionName(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    // With no closing bracket the rest of the line is the name, so "[abc" opens section abc, and
    // "[]" gives an empty name.
    const int close = t.indexOf(QLatin1Char(']'));
    *name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// "key=value": false for comments, blank lines and lines without '='.
bool keyValue(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const int eq = t.indexOf(QLatin1Char('='));
    // eq <= 0 rejects both a line without '=' and a line that starts with it, so "=x" has no key.
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    if (value) {
        QString v = t.mid(eq + 1).trimmed();
        // One pair of matching quotes is dropped, so 'a b' in single quotes gives a b; a lone
        // quote, or two different quote characters, stay as they are.
        if (v.size() >= 2) {
            const QChar q = v.front();
            if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
                v = v.mid(1, v.size() - 2);
        }
        // A long value is cut, not rejected: a 3000-character value reads as its first
        // MaxValueLength characters.
        if (v.size() > TIniFile::MaxValueLength)
            v.truncate(TIniFile::MaxValueLength);
        *value = v;
    }
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

TIniFile::TIniFile(QString path) : path_(std::move(path))
{
    // The line ending is not kept here because a write finds it again from the file.
    QString eol;
    readLines(path_, &lines_, &eol, &exists_, &undecodable_);
}

bool TIniFile::readLines(const QString& path, QStringList* lines, QString* eol, bool* exists, QList<int>* undecodable)
{
    lines->clear();
    if (undecodable)
        undecodable->clear();
    *eol = QStringLiteral("\n");
    QFile f(path);
    *exists = f.exists();
    // A missing file is not an error. It has no lines, and a write then creates it with "\n"
    // endings.
    if (!*exists)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    // A single CRLF anywhere makes CRLF the ending for the whole file when it is written back. A
    // lone CR stays inside its line.
    if (bytes.contains("\r\n"))
        *eol = QStringLiteral("\r\n");
    bytes.replace("\r\n", "\n");
    const QList<QByteArray> parts = bytes.split('\n');
    // Line by line, so that a line that is not UTF-8 is known by its number.
    lines->reserve(parts.size());
    // A byte order mark is dropped at the start of the file only (one by the
    // decoder, one more after it, as a whole file's decoding would).
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8,
                            i == 0 ? QStringDecoder::Flag::Stateless
                                   : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        lines->append(utf8.decode(parts[i]));
        // Indices are appended in ascending order, which the binary search in Unreadable relies
        // on.
        if (utf8.hasError() && undecodable)
            undecodable->append(static_cast<int>(i));
    }
    if (!lines->isEmpty() && lines->front().startsWith(QChar(0xFEFF)))
        lines->front().remove(0, 1);
    // A final line break leaves one empty entry behind; the file's last line is the one before it.
    if (!lines->isEmpty() && lines->back().isEmpty())
        lines->removeLast();
    return true;
}

TIniFile::TUnreadable TIniFile::Unreadable() const
{
    TUnreadable found;
    found.Lines = static_cast<int>(lines_.size());
    QString name, key;
    for (int i = 0; i < found.Lines; ++i) {
        const QString& line = lines_[i];
        const QString t = line.trimmed();
        bool readable = t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')) ||
                        sectionName(line, &name) || keyValue(line, &key, nullptr);
        readable = readable && !std::binary_search(undecodable_.begin(), undecodable_.end(), i) &&
                   std::none_of(line.begin(), line.end(),
                                [](QChar c) { return (c.unicode() < 0x20 && !c.isSpace()) || c.unicode() == 0x7F; });
        if (readable)
            continue;
        // First is 1-based so that 0 can mean none. For example, lines "[S]", "junk", "x=1",
        // "more" give Count 2, First 2 and FirstText "junk".
        if (found.Count++ == 0) {
            found.First = i + 1;
            found.FirstText = line;
        }
    }
    return found;
}

TIniFile::Located TIniFile::locate(const QStringList& lines, const QString& section, const QString& key)
{
    Located at;
    QString name, k;
    int lastEntry = -1;
    // The scan stops at the next section line of any name after the match, so a later section with
    // the same name is never searched.
    for (int i = 0; i < lines.size(); ++i) {
        if (sectionName(lines[i], &name)) {
            if (at.sectionLine >= 0)
                break;  // end of the first matching section
            if (same(name, section)) {
                at.sectionLine = i;
                lastEntry = i;
            }
            continue;
        }
        if (at.sectionLine < 0)
            continue;
        // A comment line counts as the last entry, but trailing blank lines do not. With "[A]",
        // "x=1", "", "[B]", a new key goes at index 2, before the blank line.
        if (!lines[i].trimmed().isEmpty())
            lastEntry = i;
        // Only the first matching key line is taken. Later duplicates are ignored by reads and
        // left untouched by writes.
        if (at.keyLine < 0 && keyValue(lines[i], &k, nullptr) && same(k, key))
            at.keyLine = i;
    }
    if (at.sectionLine >= 0)
        at.insertAt = lastEntry + 1;
    return at;
}

bool TIniFile::find(const QString& section, const QString& key, QString* value) const
{
    const Located at = locate(lines_, section, key);
    if (at.keyLine < 0)
        return false;
    QString k;
    // The line is parsed again to get the value, so the value is unquoted and cut the same way as
    // in ReadSection.
    keyValue(lines_[at.keyLine], &k, value);
    return true;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    QString value;
    return find(section, key, &value) ? value : def;
}

std::optional<QString> TIniFile::ReadValue(const QString& section, const QString& key) const
{
    QString value;
    return find(section, key, &value) ? std::optional<QString>(value) : std::nullopt;
}

std::optional<int> TIniFile::ParseInteger(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    QString digits;
    // A prefix selects hexadecimal. Anything else, including a signed number, goes to the decimal
    // parser, which fails on overflow or trailing text.
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        digits = t.mid(2);
    else if (t.startsWith(QLatin1Char('$')))
        digits = t.mid(1);
    else {
        const int v = t.toInt(&ok, 10);
        return ok ? std::optional<int>(v) : std::nullopt;
    }
    // Hexadecimal values are 32-bit patterns: $FFFFFFFF is -1.
    if (digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('-')) ||
        digits.startsWith(QLatin1Char('+')))
        return std::nullopt;
    // Up to eight digits always fit in uint, and the cast then maps, for example, 0x80000000 to
    // -2147483648.
    const uint v = digits.toUInt(&ok, 16);
    return ok ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    QString value;
    // A key that is present but does not hold a number also yields def, the same as a missing key.
    return find(section, key, &value) ? ParseInteger(value).value_or(def) : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero integer is true. Text such as "yes" is not a number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QList<QPair<QString, QString>> TIniFile::ReadSection(const QString& section) const
{
    QList<QPair<QString, QString>> out;
    QSet<QString> seen;
    bool inside = false, found = false;
    QString name, k, v;
    for (const QString& line : lines_) {
        if (sectionName(line, &name)) {
            // As in locate, only the first section of this name is listed, and the next section
            // line ends the scan.
            if (found)
                break;
            inside = same(name, section);
            found = inside;
            continue;
        }
        if (!inside || !keyValue(line, &k, &v))
            continue;
        // Folded as the case-blind comparison of every read folds.
        const QString folded = k.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        // The first spelling and value of a key are kept, which matches what a single read of that
        // key returns.
        out.append({k, v});
    }
    return out;
}

bool TIniFile::WriteProfileString(const QString& path, const QString& section, const QString& key, const QString& value,
                                  QString* error)
{
    QStringList lines;
    QString eol;
    bool exists = false;
    // The lines come from the file as it is now, not from any loaded object.
    if (!readLines(path, &lines, &eol, &exists)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // The value is written as given, neither quoted nor cut. A later read cuts it and drops a pair
    // of surrounding quotes.
    const QString entry = key + QLatin1Char('=') + value;
    const Located at = locate(lines, section, key);
    // An existing key line is replaced whole, including its spelling of the key and its spacing.
    if (at.keyLine >= 0)
        lines[at.keyLine] = entry;
    else if (at.sectionLine >= 0)
        lines.insert(at.insertAt, entry);
    else {
        // A new section goes at the end of the file, with no blank line before it.
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(entry);
    }
    // Written beside the old file and renamed over it, so that a failure half
    // way never leaves a truncated settings file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // Every line, the last included, ends with the file's own line ending.
    out.write((lines.join(eol) + eol).toUtf8());
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value, QString* error)
{
    if (!WriteProfileString(path_, section, key, value, error))
        return false;
    QString eol;
    // Reloading happens only after a successful save, so on failure the object keeps the lines it
    // had.
    readLines(path_, &lines_, &eol, &exists_, &undecodable_);
    return true;
}

}  // namespace varno
