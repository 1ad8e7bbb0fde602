#include "platform/seams/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/full_disk.h"
#include "support/test_support.h"

using namespace nimbara;

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path() + "/nimbara";
        Preferences::resetForTesting(dir);
    }
    void TearDown() override { Preferences::resetForTesting({}); }
    Preferences& open() { return *test::await(Preferences::open()); }
    void reopen() { Preferences::resetForTesting(dir); }
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(dir);
        QFile f(dir + "/preferences.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir tmp;
    QString dir;
};
}  // namespace

TEST_F(PreferencesTest, EveryKindSurvivesARestart) {
    auto& p = open();
    EXPECT_TRUE(test::await(p.setString("torvane.nimbara.v1.selected_zone", "JP")));
    EXPECT_TRUE(test::await(p.setInt("torvane.nimbara.v1.app_open_count", 1LL << 40)));
    EXPECT_TRUE(test::await(p.setBool("route_mode_global", true)));
    EXPECT_TRUE(test::await(p.setStringList("ids", {"a", "b"})));
    test::await(p.setString("gone", "x"));
    test::await(p.remove("gone"));

    reopen();
    auto& q = open();
    EXPECT_EQ(q.getString("torvane.nimbara.v1.selected_zone"), QString("JP"));
    EXPECT_EQ(q.getInt("torvane.nimbara.v1.app_open_count"), 1LL << 40);
    EXPECT_EQ(q.getBool("route_mode_global"), true);
    EXPECT_EQ(q.getStringList("ids"), QStringList({"a", "b"}));
    EXPECT_FALSE(q.contains("gone"));
    EXPECT_EQ(q.getString("never"), std::nullopt);
}

TEST_F(PreferencesTest, ReadingAnotherKindIsAnError) {
    auto& p = open();
    test::await(p.setString("k", "12"));
    EXPECT_THROW(p.getInt("k"), PreferenceKindError);
    EXPECT_THROW(p.getBool("k"), PreferenceKindError);
    EXPECT_EQ(p.getString("k"), QString("12"));
}

TEST_F(PreferencesTest, WriteIsSeenAtOnceBeforeItsFutureIsAwaited) {
    auto& p = open();
    auto pending = p.setString("k", "v");
    EXPECT_EQ(p.getString("k"), QString("v"));
    test::await(std::move(pending));
}

// Only a file that is not a JSON object is set aside; the store starts empty.
// Writes started together under a batch share one replacement of the file, made
// when the batch ends; each answers its outcome then. Without a batch each write
// reaches the file before its call returns.
TEST_F(PreferencesTest, WritesOfABatchShareOneReplacementOfTheFile) {
    auto& p = open();
    int saves = 0;
    p.addSavedListener([&] { ++saves; });
    auto fileHolds = [&](const char* key) {
        QFile f(dir + "/preferences.json");
        if (!f.open(QIODevice::ReadOnly)) return false;
        return nlohmann::json::parse(f.readAll().toStdString()).contains(key);
    };
    std::optional<QCoro::Task<bool>> first, second, third;
    {
        Preferences::Batch batch(p);
        first.emplace(p.setString("a", "1"));
        second.emplace(p.setInt("b", 2));
        third.emplace(p.remove("a"));
        EXPECT_EQ(p.getInt("b"), 2);  // in memory at once
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(fileHolds("b"));
    }
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(fileHolds("b"));
    EXPECT_FALSE(fileHolds("a"));
    EXPECT_TRUE(test::await(std::move(*first)));
    EXPECT_TRUE(test::await(std::move(*second)));
    EXPECT_TRUE(test::await(std::move(*third)));

    p.setString("alone", "x");
    EXPECT_TRUE(fileHolds("alone"));
    EXPECT_EQ(saves, 2);

    // A batch the store outlives not: what it held still reaches the file.
    auto* batch = new Preferences::Batch(p);
    p.setString("atClose", "y");
    reopen();
    delete batch;
    EXPECT_EQ(open().getString("atClose"), QString("y"));
}

TEST_F(PreferencesTest, BadFilesStartFromDefaultsAndAreKeptAside) {
    const QByteArray cases[] = {
        "{not json",
        "[1, 2]",
        "\"theme\"",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        reopen();
        writeFile(bytes);
        auto& p = open();
        EXPECT_TRUE(p.keys().isEmpty());
        QFile aside(dir + "/preferences.json.bad");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), bytes);
        EXPECT_FALSE(QFile::exists(dir + "/preferences.json"));
        // A write starts a fresh, valid file.
        EXPECT_TRUE(test::await(p.setBool("ok", true)));
        reopen();
        EXPECT_EQ(open().getBool("ok"), true);
        QFile::remove(dir + "/preferences.json");
        QFile::remove(dir + "/preferences.json.bad");
    }
}

// A value of a kind the store cannot read (as a newer version may write) is skipped
// alone: the others load, nothing is set aside, and the value stays in the file
// until its key is set or removed.
TEST_F(PreferencesTest, AnUnreadableValueIsSkippedAndKeptAsItIs) {
    const char* cases[] = {
        "1.5",
        "null",
        R"({"nested":true})",
        R"(["x",2])",
        "18446744073709551615",
    };
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        const QByteArray bytes =
            QByteArray(R"({"theme": "dark", "a": )") + value + R"(, "count": 3, "ids": ["p", "q"]})";
        reopen();
        writeFile(bytes);
        auto& p = open();
        EXPECT_EQ(p.keys(), (QStringList{"count", "ids", "theme"}));
        EXPECT_FALSE(p.contains("a"));
        EXPECT_EQ(p.getString("a"), std::nullopt);
        EXPECT_EQ(p.getString("theme"), QString("dark"));
        EXPECT_EQ(p.getInt("count"), 3);
        EXPECT_EQ(p.getStringList("ids"), QStringList({"p", "q"}));
        EXPECT_FALSE(QFile::exists(dir + "/preferences.json.bad"));

        // Another key's write keeps it as it was.
        EXPECT_TRUE(test::await(p.setInt("count", 4)));
        const auto stored = [&] {
            QFile f(dir + "/preferences.json");
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            return nlohmann::json::parse(f.readAll().toStdString());
        };
        EXPECT_EQ(stored()["a"], nlohmann::json::parse(value));
        EXPECT_EQ(stored()["count"], 4);
        reopen();
        EXPECT_EQ(open().getInt("count"), 4);
        EXPECT_FALSE(open().contains("a"));

        // Set, it is the new value; removed, it is gone.
        EXPECT_TRUE(test::await(open().setString("a", "new")));
        EXPECT_EQ(stored()["a"], "new");
        writeFile(bytes);
        reopen();
        EXPECT_TRUE(test::await(open().remove("a")));
        EXPECT_FALSE(stored().contains("a"));
        EXPECT_EQ(stored()["theme"], "dark");
        QFile::remove(dir + "/preferences.json");
    }
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsKeptAsideNotOverwritten) {
    // Something that exists but cannot be read as a file (root reads any mode).
    ASSERT_TRUE(QDir().mkpath(dir + "/preferences.json"));
    QFile inside(dir + "/preferences.json/settings");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("the user's");
    inside.close();
    auto& p = open();
    EXPECT_TRUE(p.keys().isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "/preferences.json.bad/settings"));
    EXPECT_TRUE(test::await(p.setBool("ok", true)));
    EXPECT_TRUE(QFileInfo(dir + "/preferences.json").isFile());
    EXPECT_TRUE(QFile::exists(dir + "/preferences.json.bad/settings"));
}

TEST_F(PreferencesTest, FileIsOwnerOnlyInAnOwnerOnlyDirectory) {
    auto& p = open();
    test::await(p.setString("k", "v"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(dir + "/preferences.json").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PreferencesTest, UnwritableDirectoryKeepsWorkingInMemory) {
    // A file where the directory should be: nothing can be created below it.
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto& p = open();
    EXPECT_FALSE(test::await(p.setString("k", "v")));
    EXPECT_EQ(p.getString("k"), QString("v"));
    EXPECT_FALSE(test::await(p.setInt("n", 3)));
    EXPECT_EQ(p.getInt("n"), 3);
}

// Each write replaces the file (a new inode); an unchanged value writes nothing,
// unless the file may not hold it because the last write failed.
TEST_F(PreferencesTest, AnUnchangedValueIsNotWrittenAgainUnlessTheLastWriteFailed) {
    auto& p = open();
    const QString file = dir + "/preferences.json";
    auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    ASSERT_TRUE(test::await(p.setString("k", "v")));
    const ino_t first = inode();
    EXPECT_TRUE(test::await(p.setString("k", "v")));
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(test::await(p.setBool("k", true)));  // another kind is another value
    EXPECT_NE(inode(), first);

    // The directory becomes unwritable: the failed write is tried again for the same value.
    QDir(dir).removeRecursively();
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(test::await(p.setString("k", "w")));
    EXPECT_FALSE(test::await(p.setString("k", "w")));
    ASSERT_TRUE(QFile::remove(dir));
    EXPECT_TRUE(test::await(p.setString("k", "w")));
    reopen();
    EXPECT_EQ(open().getString("k"), QString("w"));
}

TEST_F(PreferencesTest, InterruptedWriteLeavesThePreviousFileWhole) {
    auto& p = open();
    test::await(p.setString("k", "first"));
    // What a crash mid-write leaves: a stray temporary beside a whole file.
    QFile stray(dir + "/preferences.json.XXXXXX");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("{\"k\": \"sec");
    stray.close();
    reopen();
    EXPECT_EQ(open().getString("k"), QString("first"));
    // It holds a whole copy of the settings: the next start removes it.
    EXPECT_FALSE(QFile::exists(stray.fileName()));
}

TEST_F(PreferencesTest, OnAFullDiskTheFileKeepsItsValuesAndTheNextWriteSavesWhatMemoryHolds) {
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    dir = disk->folder() + "/nimbara";
    Preferences::resetForTesting(dir);
    auto& p = open();
    ASSERT_TRUE(test::await(p.setString("session", "token-1")));
    ASSERT_TRUE(test::await(p.setString("zone", "JP")));
    auto fileHolds = [&] {
        QFile f(dir + "/preferences.json");
        return f.open(QIODevice::ReadOnly) ? f.readAll().simplified().toStdString() : std::string("<unreadable>");
    };
    const std::string saved = fileHolds();

    disk->fill();
    EXPECT_FALSE(test::await(p.setString("zone", "US")));
    EXPECT_FALSE(test::await(p.remove("session")));
    EXPECT_EQ(p.getString("zone"), QString("US"));
    EXPECT_FALSE(p.contains("session"));
    EXPECT_EQ(fileHolds(), saved);

    disk->free();
    // The key is gone from memory already, but not from the file.
    EXPECT_TRUE(test::await(p.remove("session")));
    reopen();
    auto& q = open();
    EXPECT_EQ(q.getString("zone"), QString("US"));
    EXPECT_FALSE(q.contains("session"));
}
