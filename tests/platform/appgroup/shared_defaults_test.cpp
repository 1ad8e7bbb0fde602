#include "platform/appgroup/shared_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/full_disk.h"

using namespace nimbara;

namespace {

class SharedDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("NIMBARA_APPGROUP_ROOT", tmp.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("NIMBARA_APPGROUP_ROOT"); }
    // Each write replaces the file: a new inode.
    static ino_t inode(const SharedDefaults& suite) {
        struct stat st {};
        return ::stat(QFile::encodeName(suite.filePath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    }
    QTemporaryDir tmp;
};

}  // namespace

// A value the file already holds is not written again; another value, another kind of
// value, or a value another process changed meanwhile is.
TEST_F(SharedDefaultsTest, OnlyAValueTheFileDoesNotHoldIsWritten) {
    auto suite = SharedDefaults::open(QStringLiteral("group.test"));
    ASSERT_TRUE(suite.has_value());
    ASSERT_TRUE(suite->setString(QStringLiteral("config"), QStringLiteral("{\"a\":1}")));
    const ino_t first = inode(*suite);
    ASSERT_NE(first, ino_t(0));

    EXPECT_TRUE(suite->setString(QStringLiteral("config"), QStringLiteral("{\"a\":1}")));
    EXPECT_EQ(inode(*suite), first);

    EXPECT_TRUE(suite->setString(QStringLiteral("flag"), QStringLiteral("true")));
    const ino_t withText = inode(*suite);
    EXPECT_NE(withText, first);
    EXPECT_TRUE(suite->setBoolean(QStringLiteral("flag"), true));  // a text is not a boolean
    const ino_t withBool = inode(*suite);
    EXPECT_NE(withBool, withText);
    EXPECT_TRUE(suite->setBoolean(QStringLiteral("flag"), true));
    EXPECT_EQ(inode(*suite), withBool);

    // Another process writes the file; the next write of the old value is no longer a no-op.
    auto other = SharedDefaults::open(QStringLiteral("group.test"));
    ASSERT_TRUE(other->setString(QStringLiteral("config"), QStringLiteral("{\"a\":2}")));
    EXPECT_TRUE(suite->setString(QStringLiteral("config"), QStringLiteral("{\"a\":1}")));
    EXPECT_EQ(suite->string(QStringLiteral("config")), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(suite->boolean(QStringLiteral("flag")), true);
}

namespace {
// Another process sees the file only: what it holds, without this process's memory.
std::string fileHolds(const SharedDefaults& suite) {
    QFile f(suite.filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll().simplified().toStdString() : std::string("<unreadable>");
}
}  // namespace

TEST_F(SharedDefaultsTest, OnAFullDiskAChangeStaysInMemoryUntilAWriteSucceeds) {
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    qputenv("NIMBARA_APPGROUP_ROOT", disk->folder().toLocal8Bit());
    auto suite = SharedDefaults::open(QStringLiteral("group.full"));
    ASSERT_TRUE(suite.has_value());
    ASSERT_TRUE(suite->setString(QStringLiteral("config"), QStringLiteral("first")));
    ASSERT_TRUE(suite->setString(QStringLiteral("status"), QStringLiteral("STARTING")));
    const std::string saved = fileHolds(*suite);

    disk->fill();
    EXPECT_FALSE(suite->setString(QStringLiteral("config"), QStringLiteral("second")));
    EXPECT_FALSE(suite->remove(QStringLiteral("status")));
    EXPECT_EQ(fileHolds(*suite), saved);
    // This process reads what it wrote, also through a suite opened anew.
    auto again = SharedDefaults::open(QStringLiteral("group.full"));
    EXPECT_EQ(again->string(QStringLiteral("config")), QStringLiteral("second"));
    EXPECT_EQ(again->string(QStringLiteral("status")), std::nullopt);
    // The same value again is no no-op while the file does not hold it.
    EXPECT_FALSE(again->setString(QStringLiteral("config"), QStringLiteral("second")));
    EXPECT_FALSE(again->synchronize());

    disk->free();
    EXPECT_TRUE(again->synchronize());
    const std::string after = fileHolds(*suite);
    EXPECT_NE(after.find("second"), std::string::npos) << after;
    EXPECT_EQ(after.find("status"), std::string::npos) << after;
}

TEST_F(SharedDefaultsTest, ACopyAKilledWriterLeftIsRemovedWhenTheSuiteIsFirstOpened) {
    const QString folder = tmp.path() + QStringLiteral("/group.stray/Library/Preferences");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile stray(folder + QStringLiteral("/group.stray.json.u8Hq2L"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    ASSERT_TRUE(SharedDefaults::open(QStringLiteral("group.stray")).has_value());
    EXPECT_FALSE(stray.exists());
}

// Another process's file nested without end is no suite to read or write back: it
// reads as empty, and the next change replaces it.
TEST_F(SharedDefaultsTest, AFileNestedWithoutEndReadsAsEmpty) {
    auto suite = SharedDefaults::open(QStringLiteral("group.test"));
    ASSERT_TRUE(suite.has_value());
    QFile file(suite->filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"config": "kept?", "deep": )" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
    file.close();
    EXPECT_EQ(suite->string(QStringLiteral("config")), std::nullopt);
    EXPECT_TRUE(suite->setString(QStringLiteral("status"), QStringLiteral("STOPPED")));
    EXPECT_EQ(suite->string(QStringLiteral("status")), QStringLiteral("STOPPED"));
}
