#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "agent/pbx/BillingFile.h"
#include "agent/pbx/BillingState.h"

using namespace varno;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// A line cut short (a crash inside an append) is ended before the next
// record, so the two never run together; a whole file is left as it is.
TEST(BillingFile, CutLastLineIsEndedBeforeTheNextRecord)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("DATA.NEW");
    struct Case {
        QByteArray before, after;
        bool ended;
    };
    const Case cases[] = {
        {"", "R2\r\n", false},
        {"R1\r\n", "R1\r\nR2\r\n", false},
        {"R1\r\nR2 cu", "R1\r\nR2 cu\r\nR2\r\n", true},
        {"R1\r", "R1\r\r\nR2\r\n", true},
        {"R1\n", "R1\nR2\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        writeAll(file, c.before);
        QString error;
        bool ended = !c.ended;
        ASSERT_TRUE(AppendRecordToFile(file, "R2", &error, &ended)) << error.toStdString();
        EXPECT_EQ(readAll(file), c.after);
        EXPECT_EQ(ended, c.ended);
    }
}

TEST(BillingFile, LastRecordIsTheLastCompleteLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("DATA.NEW");
    EXPECT_FALSE(LastRecordInFile(file).has_value());  // no file
    const QByteArray longLine(5000, 'x');
    struct Case {
        QByteArray contents;
        std::optional<QByteArray> last;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"R1", std::nullopt},  // cut: no record ended yet
        {"R1\r\n", QByteArray("R1")},
        {"R1\r\nR2\r\n", QByteArray("R2")},
        {"R1\r\nR2 cu", QByteArray("R1")},
        {"R1\r\n\r\n", QByteArray("")},
        {QByteArray(3000, 'a') + "\r\n" + QByteArray(1500, 'b') + "\r\n", QByteArray(1500, 'b')},
        {longLine + "\r\n", std::nullopt},  // longer than any record: not one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents.left(20).toStdString());
        writeAll(file, c.contents);
        EXPECT_EQ(LastRecordInFile(file), c.last);
    }
}

TEST(BillingState, SavedStateReadsBackAndDamageIsReported)
{
    QTemporaryDir dir;
    const QString path = BillingStatePath(dir.filePath("DATA.NEW"));
    EXPECT_EQ(path, dir.filePath(".DATA.NEW.state"));
    EXPECT_EQ(BillingStatePath("DATA.NEW"), "./.DATA.NEW.state");
    QString error;
    EXPECT_FALSE(LoadBillingState(path, &error).has_value());
    EXPECT_TRUE(error.isEmpty());  // none yet: not a problem

    // Any bytes but zero can be in a record, line ends included.
    const TBillingState states[] = {{"", "", false}, {"R1 \r\n\xff;=", "", true}, {"R1", "R2", true}};
    for (const TBillingState& s : states) {
        ASSERT_TRUE(SaveBillingState(path, s, &error)) << error.toStdString();
        const auto back = LoadBillingState(path, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(*back, s);
    }
    EXPECT_FALSE(QFile::exists(path + ".new"));

    const QByteArray damaged[] = {"", "Last=5231\n", "Last=52zz\nHeld=\nAskAgain=1\n", "Last=5231\nHeld=\nAskAgain=x\n",
                                  QByteArray(9000, ';')};
    for (const QByteArray& text : damaged) {
        writeAll(path, text);
        EXPECT_FALSE(LoadBillingState(path, &error).has_value());
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    // A folder that cannot be written to keeps no state, and says so.
    EXPECT_FALSE(SaveBillingState(dir.filePath("no/such/.DATA.NEW.state"), {"R1", "", true}, &error));
    EXPECT_FALSE(error.isEmpty());
}
