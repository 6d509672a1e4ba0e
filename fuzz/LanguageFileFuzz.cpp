// Feeds arbitrary language files to the language tables, loaded over the
// texts of another language as a language switch does, and checks that
//   - a code in other letter case finds the file;
//   - the message texts are the earlier language's, with every entry of
//     section Texty whose key is a number as the number-to-text conversion
//     writes it (no sign but "-", no leading zero) replacing or, when empty,
//     removing its text, and nothing else changed; no text holds a line break
//     or is longer than a value may be;
//   - a block text read inside its block (..00 opens the file, ..99 closes
//     it) is that of section Text, and one read while the file is closed is
//     empty;
//   - the window's texts come from sections Common and Menu while the file is
//     open, and are the current ones otherwise.
//
// Input: the language file's bytes.
#include "agent/nls/Nls.h"
#include "fuzz/FuzzCheck.h"
#include "platform/profile/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

using varno::TIniFile;
using varno::TNLS;

// The earlier language: texts 100 ... 149, every fifth one missing.
QHash<int, QString> BaseTexts()
{
    QHash<int, QString> texts;
    for (int n = 100; n < 150; ++n) {
        if (n % 5 != 0)
            texts.insert(n, QStringLiteral("Base text %1").arg(n));
    }
    return texts;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

const QString& Dir()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        if (!dir.isValid())
            std::abort();
        QByteArray base = "[Texty]\n";
        const auto texts = BaseTexts();
        for (auto it = texts.begin(); it != texts.end(); ++it)
            base += QByteArray::number(it.key()) + '=' + it.value().toUtf8() + '\n';
        WriteFile(dir.filePath(QStringLiteral("Language.Bs")), base);
        return dir.path();
    }();
    return path;
}

// A key of a message number: what QString::number writes for an int.
bool NumberKey(const QString& key, int* number)
{
    static const QRegularExpression form(QStringLiteral("^(0|-?[1-9][0-9]*)$"));
    bool ok = false;
    *number = key.toInt(&ok);
    return ok && form.match(key).hasMatch();
}

// Numbers named by the section's first keys in any spelling, and a few
// besides; each block text read opens the file again, so not all of them.
QSet<int> NumbersOf(const QList<QPair<QString, QString>>& entries)
{
    QSet<int> numbers{0, -1, 99, 100, 105, 149, 150, 1000, 2047};
    for (qsizetype i = 0; i < entries.size() && i < 24; ++i) {
        bool ok = false;
        const int n = entries[i].first.toInt(&ok);
        if (ok)
            numbers.insert(n);
    }
    return numbers;
}

void CheckTexts(const TNLS& nls, const TIniFile& file)
{
    QHash<int, QString> expected = BaseTexts();
    const auto entries = file.ReadSection(QStringLiteral("Texty"));
    for (const auto& [key, value] : entries) {
        int n = 0;
        if (!NumberKey(key, &n))
            continue;
        if (value.isEmpty())
            expected.remove(n);
        else
            expected.insert(n, value);
    }
    QSet<int> numbers = NumbersOf(entries);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        numbers.insert(it.key());
    for (const int n : numbers) {
        const QString text = nls.GetText(n);
        CHECK(text == expected.value(n));
        CHECK(!text.contains(QLatin1Char('\n')) && text.size() <= TIniFile::MaxValueLength);
    }
}

void CheckBlockTexts(TNLS& nls, const TIniFile& file)
{
    const QString section = QStringLiteral("Text");
    auto fromFile = [&](int n) { return file.ReadString(section, QString::number(n), QString()); };
    // Each block of a hundred is read as the agent reads it: ..00 first,
    // ..99 last.
    QMap<int, QList<int>> blocks;
    for (const int n : NumbersOf(file.ReadSection(section))) {
        if (n >= 0 && n <= 2000000000)  // a negative number has no block
            blocks[n / 100 * 100] << n;
    }
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        const int block = it.key();
        nls.CloseLanguageFile();
        // Outside its block the file is closed: nothing to read.
        CHECK(nls.GetBlockText(block + 1).isEmpty());
        CHECK(nls.GetBlockText(block) == fromFile(block));
        CHECK(nls.LanguageFileOpen());
        for (const int n : it.value()) {
            if (n % 100 != 0 && n % 100 != 99)
                CHECK(nls.GetBlockText(n) == fromFile(n));
        }
        CHECK(nls.LanguageFileOpen());
        CHECK(nls.GetBlockText(block + 99) == fromFile(block + 99));
        CHECK(!nls.LanguageFileOpen());
    }
}

void CheckWindowTexts(TNLS& nls, const TIniFile& file)
{
    const QString current = QStringLiteral("&Current");
    for (const QString& section : {QStringLiteral("Common"), QStringLiteral("Menu")}) {
        const bool common = section == QLatin1String("Common");
        auto text = [&](int tag) { return common ? nls.CommonText(tag, current) : nls.MenuText(tag, current); };
        const QSet<int> tags = NumbersOf(file.ReadSection(section));
        nls.OpenLanguageFile();
        for (const int tag : tags)
            CHECK(text(tag) == file.ReadString(section, QString::number(tag), current));
        nls.CloseLanguageFile();
        for (const int tag : tags)
            CHECK(text(tag) == current);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = Dir() + QStringLiteral("/Language.Fz");
    WriteFile(path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    TNLS nls(Dir());
    nls.SetLanguage(QStringLiteral("Bs"));
    nls.LoadTexts();
    nls.CloseLanguageFile();

    // The switch, with the code as a user may have typed it.
    nls.SetLanguage(QStringLiteral("fZ"));
    CHECK(QFileInfo(nls.LanguageFilePath()).fileName() == QStringLiteral("Language.Fz"));
    CHECK(nls.LanguageFileOpen());
    nls.LoadTexts();
    nls.CloseLanguageFile();

    const TIniFile file(path);
    CheckTexts(nls, file);
    CheckBlockTexts(nls, file);
    CheckWindowTexts(nls, file);
    return 0;
}
