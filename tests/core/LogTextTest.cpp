#include <gtest/gtest.h>

#include "platform/text/LogText.h"

using varno::Printable;

TEST(LogText, UnprintableCharactersAreEscapedAndLongTextsCut)
{
    const QString emoji = QString::fromUtf8("\xf0\x9f\x93\x9e");  // two UTF-16 units, one character
    struct Case {
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {"COM2:19200,N,8,1", 60, "COM2:19200,N,8,1"},
        {QString::fromUtf8("P\xc5\x99\xc3\xadjem \xef\xbf\xbd"), 60,
         QString::fromUtf8("P\xc5\x99\xc3\xadjem \xef\xbf\xbd")},
        {QString("a\tb\x01") + QChar(0) + "\x7f" + "\r", 60, "a\\x09b\\x01\\x00\\x7F\\x0D"},
        {QString("x") + QChar(0x85) + QChar(0x200B) + QChar(0xFEFF), 60, "x\\x85\\u200B\\uFEFF"},
        {QString("lone ") + QChar(0xD800) + "!", 60, "lone \\uD800!"},
        {emoji + emoji, 60, emoji + emoji},
        {emoji + emoji + "z", 2, emoji + emoji + "..."},
        {QString(60, 'a'), 60, QString(60, 'a')},
        {QString(61, 'a'), 60, QString(60, 'a') + "..."},
        {"", 60, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Printable(c.text, c.limit), c.expected) << c.expected.toStdString();
}
