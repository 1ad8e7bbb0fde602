/*
 * Checks writeFileAtomically and the two AtomicFile cleanup calls on real files, in temporary
 * folders and on a disk that can be filled. A write reports through the text it returns: empty
 * means success, anything else is the reason. After a write the tests compare the target's content
 * and, in most cases, the folder's listing, where a forgotten temporary file shows up as an extra
 * entry. The cleanup tests lay out leftovers by hand and use flock to play a writer that is still
 * running.
 */
#include "platform/atomicfile/atomic_file.h"
#include "platform/atomicfile/atomic_file_qt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/full_disk.h"

using namespace nimbara;

namespace {

// The marker for a file that cannot be opened differs from each content written here, so a missing
// file does not pass for an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Hidden and System bring in dot files and dangling links, which a plain listing leaves out.
// Folders are not listed, and the names come back sorted.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Gives 0 when stat fails; no case expects 0, so a missing file fails the comparison.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    struct Case {
        const char* name;
        AtomicFile::Options options;
        unsigned mode;
    };
    const Case cases[] = {
        {"a unique temporary name", {}, 0600},
        {"a fixed temporary name", {0644, ".new"}, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileAtomically(path, "a longer first content", c.options).isEmpty());
        // Shorter than the first content on purpose: overwriting in place without truncating would
        // leave the first one's tail behind.
        ASSERT_TRUE(writeFileAtomically(path, "short", c.options).isEmpty());
        EXPECT_EQ(contentOf(path), QByteArray("short"));
        // On the second pass the file already exists with 0600 from the first, so 0644 shows that
        // the mode follows the options, not the file being replaced.
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("state.json")});
    }
}

TEST(AtomicFile, AFailedReplaceKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(writeFileAtomically(path, "old").isEmpty());
    // A folder in the way of the rename: everything before it succeeds.
    const QString blocked = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    struct Case {
        const char* name;
        QString target;
        const char* says;
    };
    const Case cases[] = {
        {"no folder", dir.filePath(QStringLiteral("missing/state.json")), "cannot create"},
        {"a folder at the target", blocked, "cannot replace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = writeFileAtomically(c.target, "new");
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
    EXPECT_EQ(contentOf(path), QByteArray("old"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("state.json")});
}

TEST(AtomicFile, OnAFullDiskKeepsTheOldFileSaysSoAndWritesOnceThereIsRoom) {
    const auto disk = test::FullDisk::inside();
    // Without a disk the test hands itself over and returns; the steps below run only where
    // inside() gave one.
    if (!disk) return test::FullDisk::runThisTestInside();
    const QString path = disk->folder() + QStringLiteral("/preferences.json");
    ASSERT_TRUE(writeFileAtomically(path, "old content").isEmpty());
    disk->fill();
    // Small enough for a buffered writer to hold back, and larger than its buffer.
    for (const QByteArray& bytes : {QByteArray("new"), QByteArray(64 * 1024, 'n')}) {
        const QString error = writeFileAtomically(path, bytes);
        EXPECT_TRUE(error.contains(QLatin1String("No space left on device"))) << error.toStdString();
        EXPECT_EQ(contentOf(path), QByteArray("old content"));
        // `.filler` keeps the disk full and is expected; a third entry would be what the failed
        // write left behind.
        EXPECT_EQ(entriesOf(disk->folder()), (QStringList{QStringLiteral(".filler"), QStringLiteral("preferences.json")}));
    }
    disk->free();
    EXPECT_TRUE(writeFileAtomically(path, "new").isEmpty());
    EXPECT_EQ(contentOf(path), QByteArray("new"));
}

TEST(AtomicFile, RemovesOnlyTheTemporaryFilesOfKilledWriters) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // Names match when the target's name is followed by a dot and six letters or digits. Below,
    // `AbC12` has five, `AbC1234` seven and `Ab-123` a dash, while `secrets.json.AbC123` belongs
    // to another target. `Writer` does match, so only its lock keeps it.
    const QStringList stale{QStringLiteral("preferences.json.AbC123"), QStringLiteral("preferences.json.zzzzzz")};
    const QStringList kept{QStringLiteral("preferences.json"),        QStringLiteral("preferences.json.bad"),
                           QStringLiteral("preferences.json.AbC12"),  QStringLiteral("preferences.json.AbC1234"),
                           QStringLiteral("preferences.json.Ab-123"), QStringLiteral("secrets.json.AbC123"),
                           QStringLiteral("preferences.json.Writer")};
    for (const QString& name : stale + kept) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A writer still at work holds its temporary file locked.
    const int writer = ::open(QFile::encodeName(dir.filePath(QStringLiteral("preferences.json.Writer"))).constData(), O_RDONLY);
    // A flock lock belongs to the open file, not to the process, so it also holds against another
    // open of the same file in this process. A POSIX fcntl lock would not.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(AtomicFile::removeStaleTemporaries(QFile::encodeName(path).toStdString()), 2);
    QStringList expected = kept;
    // The listing is sorted, while `kept` is in the order of the cases.
    expected.sort();
    EXPECT_EQ(entriesOf(dir.path()), expected);
    ::close(writer);
}

TEST(AtomicFile, RemovesALeftoverOfAFixedTemporaryNameUnlessAWriterHoldsIt) {
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("debug.log"))).toStdString();
    const QString leftover = dir.filePath(QStringLiteral("debug.log.trim"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    QFile(target).open(QIODevice::WriteOnly);

    // A plain copy and a link (never a writer's file) go; the link's target stays.
    for (const bool link : {false, true}) {
        if (link)
            ASSERT_TRUE(QFile::link(target, leftover));
        else
            QFile(leftover).open(QIODevice::WriteOnly);
        EXPECT_TRUE(AtomicFile::removeStaleTemporary(path, ".trim")) << link;
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("elsewhere.txt")}) << link;
    }
    // False means that nothing was removed: here because there is no leftover, below because a
    // writer holds it.
    EXPECT_FALSE(AtomicFile::removeStaleTemporary(path, ".trim"));  // nothing there

    // A writer still at work holds its file locked.
    QFile(leftover).open(QIODevice::WriteOnly);
    const int writer = ::open(QFile::encodeName(leftover).constData(), O_RDONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_FALSE(AtomicFile::removeStaleTemporary(path, ".trim"));
    EXPECT_TRUE(QFile::exists(leftover));
    ::close(writer);
}
