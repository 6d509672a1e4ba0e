/*
 * Makes outside text fit for a log line by walking it one code point at a time. A valid surrogate
 * pair is joined into one code point and counts once against the limit.
 */
#include "platform/text/LogText.h"

namespace varno {
namespace {

// \xNN for a byte value, \uNNNN above.
QString escaped(char32_t c)
{
    const bool byte = c < 0x100;
    return (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QStringLiteral("%1").arg(static_cast<uint>(c), byte ? 2 : 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString Printable(const QString& text, int limit)
{
    QString out;
    int taken = 0;
    qsizetype i = 0;
    // taken counts code points, not UTF-16 units; with limit 0 the result is empty, plus "..."
    // when the text is not.
    for (; i < text.size() && taken < limit; ++taken) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (QChar::isPrint(c) && !QChar::isSurrogate(c))
            out += text.mid(i, width);
        else
            out += escaped(c);
        i += width;
    }
    // i stops short of the end only when the limit cut the loop.
    if (i < text.size())
        out += QStringLiteral("...");
    return out;
}

}  // namespace varno
