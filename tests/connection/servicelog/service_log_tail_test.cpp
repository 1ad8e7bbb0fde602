/*
 * Checks how ServiceLogTail follows a log file that others write, clear or replace, and how it
 * words an export. Most tests write bytes to a file in a temporary directory, call readNew, and
 * then look at the lines, the unfinished line and the offset. The tail carries state from one read
 * to the next, so the order of writes and reads is part of what is tested. The export tests need
 * no file: they pass lines directly or through appendText, with a fixed time.
 */
#include "app/connection/servicelog/service_log_tail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace std::chrono;

namespace {

class ServiceLogTailTest : public ::testing::Test {
protected:
    // The file itself is not created, so each test begins with a path where nothing exists yet.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("debug.log"));
        tail.setFilePath(path);
    }
    // The file is closed when the helper returns, so the bytes are there for the next read. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void append(const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void replaceWith(const QByteArray& bytes) {
        // Another writer's new file moved over the old one.
        const QString fresh = dir.filePath(QStringLiteral("fresh.log"));
        QFile f(fresh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::rename(fresh, path));
    }

    QTemporaryDir dir;
    QString path;
    ServiceLogTail tail;
};

system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms, int micros) {
    // QTime stops at milliseconds, so the microseconds are added to the time point afterwards.
    // Building from local time keeps the expected export texts the same in any time zone.
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    return system_clock::time_point(milliseconds(dt.toMSecsSinceEpoch()) + microseconds(micros));
}

// Both ends are included: numbered(2, 1001) gives 1000 lines.
QStringList numbered(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("line %1").arg(i);
    return out;
}

}  // namespace

TEST_F(ServiceLogTailTest, ReadsAppendsAndHoldsBackTheUnfinishedLine) {
    EXPECT_FALSE(tail.readNew().appended);  // no file yet: nothing, no error

    // Of the four finished lines, the empty one and the one of spaces and a tab are dropped. The
    // other two keep their blanks and even the carriage return, and the text after the last line
    // end is held back.
    append("[10:00:00.000] [I] one\n\n   \t\n  two  \r\n[10:00:01.0");
    auto r = tail.readNew();
    EXPECT_TRUE(r.appended);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(tail.lines(), (QStringList{"[10:00:00.000] [I] one", "  two  \r"}));
    EXPECT_EQ(tail.partialLine(), QStringLiteral("[10:00:01.0"));

    EXPECT_FALSE(tail.readNew().appended);  // nothing new

    // The first bytes finish the timestamp held back by the previous read, so the two pieces must
    // come out as one line.
    append("00] [I] three\nfour");
    EXPECT_TRUE(tail.readNew().appended);
    EXPECT_EQ(tail.lines().last(), QStringLiteral("[10:00:01.000] [I] three"));
    EXPECT_EQ(tail.partialLine(), QStringLiteral("four"));

    append("   \n");  // completes "four   "; nothing else
    EXPECT_TRUE(tail.readNew().appended);
    EXPECT_EQ(tail.lines().last(), QStringLiteral("four   "));
    // The offset counts every byte read, those of dropped blank lines included.
    EXPECT_EQ(tail.offset(), QFile(path).size());
}

TEST_F(ServiceLogTailTest, OnlyBlankTextDoesNotCountAsAppended) {
    append("\n \n\t\n");
    // Three line ends arrive but no line is kept, so there is nothing new to report.
    EXPECT_FALSE(tail.readNew().appended);
    EXPECT_TRUE(tail.lines().isEmpty());
}

TEST_F(ServiceLogTailTest, CharacterSplitAcrossReadsIsCarried) {
    // "é" is C3 A9, "€" is E2 82 AC, "𝄞" is F0 9D 84 9E: every split point of each.
    const QByteArray text = QStringLiteral("é€𝄞 ok\n").toUtf8();
    // The text has 13 bytes, so the cut runs from 1 to 11. Cuts 1, 3, 4, 6, 7 and 8 fall inside a
    // character, the others between two.
    for (int cut = 1; cut < text.size() - 1; ++cut) {
        SCOPED_TRACE(cut);
        QFile::remove(path);
        // Setting the same path again must start the tail over; otherwise the line of the previous
        // round would still be held and the comparison would find two.
        tail.setFilePath(path);
        append(text.left(cut));
        tail.readNew();
        append(text.mid(cut));
        tail.readNew();
        ASSERT_EQ(tail.lines(), QStringList{QStringLiteral("é€𝄞 ok")});
    }
}

TEST_F(ServiceLogTailTest, MalformedBytesBecomeReplacementCharacters) {
    // The literal is split because b is a hex digit: written together, it would be read as part of
    // the escape.
    append("a\xff" "b\n");
    tail.readNew();
    EXPECT_EQ(tail.lines(), QStringList{QStringLiteral("a\uFFFDb")});
}

TEST_F(ServiceLogTailTest, ShrunkOrReplacedFileIsReadAgainFromItsStart) {
    append("old 1\nold 2\nold 3\n");
    tail.readNew();
    ASSERT_EQ(tail.lines().size(), 3);

    // Emptied by another writer, then a little written again.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file held 18 bytes at the last read and now holds 6, so it has shrunk below what was
    // already read.
    f.write("new 1\n");
    f.close();
    auto r = tail.readNew();
    EXPECT_TRUE(r.restarted);
    EXPECT_EQ(tail.lines(), QStringList{"new 1"});

    // Replaced by a shorter file, with a half character pending from before.
    append("x\xc3");
    tail.readNew();
    replaceWith("fresh\n");
    r = tail.readNew();
    EXPECT_TRUE(r.restarted);
    EXPECT_EQ(tail.lines(), QStringList{"fresh"});  // neither "x" nor a stray U+FFFD
    EXPECT_EQ(tail.offset(), 6);
}

TEST_F(ServiceLogTailTest, KeepsTheNewest7000Lines) {
    QByteArray first;
    for (const QString& l : numbered(1, 7000)) first += l.toUtf8() + '\n';
    append(first);
    tail.readNew();
    ASSERT_EQ(tail.lines().size(), 7000);

    // One line over the limit pushes out exactly the oldest.
    append("line 7001\n");
    tail.readNew();
    EXPECT_EQ(tail.lines().size(), 7000);
    EXPECT_EQ(tail.lines().first(), QStringLiteral("line 2"));
    EXPECT_EQ(tail.lines().last(), QStringLiteral("line 7001"));
}

TEST_F(ServiceLogTailTest, LargeFirstReadKeepsOnlyTheNewestLines) {
    // Several megabytes, so the read spans chunks (and a chunk boundary falls
    // inside lines and inside multi-byte characters).
    QByteArray big;
    const QByteArray pad(97, 'x');
    for (int i = 1; i <= 40000; ++i) big += "ü " + QByteArray::number(i) + ' ' + pad + '\n';
    append(big);
    tail.readNew();
    ASSERT_EQ(tail.lines().size(), 7000);
    // Of 40000 lines the last 7000 stay, so the first one kept is 40000 - 7000 + 1 = 33001.
    EXPECT_EQ(tail.lines().first(), QStringLiteral("ü 33001 ") + QString::fromLatin1(pad));
    EXPECT_EQ(tail.lines().last(), QStringLiteral("ü 40000 ") + QString::fromLatin1(pad));
    for (const QString& l : tail.lines()) ASSERT_FALSE(l.contains(QChar(0xFFFD)));
}

TEST_F(ServiceLogTailTest, AnOverlongLineKeepsItsStartAndTheRestIsDropped) {
    // Megabytes without a line end, over several polls and chunks: only the start of
    // the line is held back, never the whole of it.
    const qsizetype cap = ServiceLogTail::kMaxLineChars;
    append(QByteArray(3 << 20, 'x'));
    tail.readNew();
    EXPECT_EQ(tail.partialLine().size(), cap);
    append(QByteArray(1 << 20, 'y'));
    tail.readNew();
    // The line was already at its limit after the first read, so none of the y bytes may show up.
    EXPECT_EQ(tail.partialLine(), QString(cap, QLatin1Char('x')));

    // The first line end closes the long line, and "next" must come through whole after it. The
    // last line passes the limit within a single read and loses just "tail end".
    append("yyy\nnext\n" + QByteArray(cap, 'z') + "tail end\n");
    EXPECT_TRUE(tail.readNew().appended);
    EXPECT_EQ(tail.lines(), (QStringList{QString(cap, QLatin1Char('x')), "next", QString(cap, QLatin1Char('z'))}))
        << "a line cut the same wherever the reads fall";
    EXPECT_TRUE(tail.partialLine().isEmpty());
    // Dropped characters still count as read; otherwise the next read would fetch them again.
    EXPECT_EQ(tail.offset(), QFile(path).size());
}

TEST_F(ServiceLogTailTest, ClearEmptiesTheFileAndStartsOver) {
    append("a\nb\npartial");
    tail.readNew();
    EXPECT_TRUE(tail.clear().isEmpty());
    EXPECT_TRUE(tail.lines().isEmpty());
    EXPECT_EQ(tail.offset(), 0);
    EXPECT_TRUE(tail.partialLine().isEmpty());
    EXPECT_EQ(QFile(path).size(), 0);

    // If clear had left the unfinished text in place, this line would come out as "partialc".
    append("c\n");
    tail.readNew();
    EXPECT_EQ(tail.lines(), QStringList{"c"});  // cleared lines never come back
}

TEST_F(ServiceLogTailTest, ClearOfAMissingFileIsNoError) {
    EXPECT_TRUE(tail.clear().isEmpty());
    // Clearing must not create the file either.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ServiceLogTailTest, FailedClearStillEmptiesTheHeldLines) {
    // A directory where the file should be: it exists but cannot be truncated.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    tail.setFilePath(blocked);
    // Puts a line into the tail without reading a file, so there is something for the failing
    // clear to empty.
    tail.appendText(QStringLiteral("held\n"));
    // The returned text is the error message; empty would mean success.
    EXPECT_FALSE(tail.clear().isEmpty());
    EXPECT_TRUE(tail.lines().isEmpty());
    EXPECT_EQ(tail.offset(), 0);
}

// The fraction has three digits when the microseconds are zero and six otherwise: 89 ms gives
// .089, while 999 ms and 5 microseconds give .999005.
TEST(ServiceLogExport, TimeFormat) {
    struct Case {
        system_clock::time_point at;
        const char* expected;
    } cases[] = {
        {localTime(2027, 3, 4, 5, 6, 7, 89, 0), "2027-03-04T05:06:07.089"},
        {localTime(2027, 12, 31, 23, 59, 59, 999, 5), "2027-12-31T23:59:59.999005"},
        {localTime(2027, 1, 1, 0, 0, 0, 0, 120), "2027-01-01T00:00:00.000120"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceLogTail::formatExportTime(c.at), QString::fromLatin1(c.expected));
}

TEST(ServiceLogExport, HeaderAndLineWindow) {
    const auto at = localTime(2027, 3, 4, 5, 6, 7, 8, 0);
    const QString header = QStringLiteral("=== Service Logs ===\nExported at: 2027-03-04T05:06:07.008\n");

    EXPECT_EQ(ServiceLogTail::exportText({}, at), header + "Total entries: 0\n\n");

    // Exactly 1000 lines still fit, so the note about a shortened list must be absent.
    const QStringList thousand = numbered(1, 1000);
    EXPECT_EQ(ServiceLogTail::exportText(thousand, at),
              header + "Total entries: 1000\n\n" + thousand.join('\n') + '\n');

    const QStringList more = numbered(1, 1001);
    EXPECT_EQ(ServiceLogTail::exportText(more, at),
              header + "Total entries: 1001\n(showing last 1000 of 1001 entries)\n\n" + numbered(2, 1001).join('\n') +
                  '\n');
}

TEST(ServiceLogExport, UsesTheInjectedClockAndHoldsOnlyTheLines) {
    const auto at = localTime(2026, 7, 8, 9, 10, 11, 12, 13);
    // The clock is passed in, so the export time is known: 12 ms and 13 microseconds become
    // .012013.
    ServiceLogTail tail([at] { return at; });
    tail.appendText(QStringLiteral("[09:10:10.000] [I] started\n"));
    EXPECT_EQ(tail.exportText(),
              QStringLiteral("=== Service Logs ===\nExported at: 2026-07-08T09:10:11.012013\nTotal entries: 1\n\n"
                             "[09:10:10.000] [I] started\n"));
}
