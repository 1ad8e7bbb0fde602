#include "platform/appgroup/shared_defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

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
