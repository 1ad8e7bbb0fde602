// The owner-only file, the choice between the Secret Service and the file, the
// in-memory slot and the move of a token out of the preference file.
#include "platform/seams/preferences.h"
#include "platform/secretstore/fallback_secret_store.h"
#include "platform/secretstore/memory_secret_store.h"
#include "platform/secretstore/move_secret_from_preferences.h"
#include "platform/secretstore/owner_only_file_secret_store.h"
#include "platform/secretstore/secret_slot.h"
#include "support/full_disk.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nimbara;

namespace {

// Returns the permission bits alone; the mask drops the file type that st_mode also carries. A
// path that cannot be examined gives 0, which equals neither 0700 nor 0600, so a missing file
// fails the checks too.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Kept at file scope because a Qt message handler is a plain function pointer and cannot capture a
// test's locals. It has to be cleared before each use, or warnings from an earlier case would be
// counted again.
QStringList capturedWarnings;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message) { capturedWarnings << message; }

// Each test gets its own temporary home, so secrets do not carry over from one to the next. dir()
// lies several levels below it and does not exist at first, which leaves creating the folders to
// the store.
class FileSecretStoreTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString dir() const { return home.filePath(QStringLiteral("data/nimbara/secrets")); }
};

}  // namespace

TEST_F(FileSecretStoreTest, KeepsSecretsOwnerOnlyAndAtomically) {
    OwnerOnlyFileSecretStore store(dir());
    // With no file written yet, an absent secret reads as nullopt and not as an error.
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), std::nullopt);
    test::await(store.write(QStringLiteral("k"), QStringLiteral("tok-1")));
    test::await(store.write(QStringLiteral("other"), QStringLiteral("x")));
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok-1"));
    EXPECT_EQ(modeOf(dir()), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("secrets.json")});  // no leftovers

    // Both secrets share one file, so removing "k" has to leave "other" in place. Removing a key
    // that was never stored completes without throwing.
    test::await(store.remove(QStringLiteral("k")));
    test::await(store.remove(QStringLiteral("never-there")));
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), std::nullopt);
    EXPECT_EQ(test::await(store.read(QStringLiteral("other"))), QStringLiteral("x"));
}

TEST_F(FileSecretStoreTest, OnAFullDiskAWriteFailsAndTheStoredSecretStays) {
    const auto disk = test::FullDisk::inside();
    // Without the small disk the test hands itself over to runThisTestInside() and returns, so
    // nothing below runs against the ordinary disk.
    if (!disk) return test::FullDisk::runThisTestInside();
    OwnerOnlyFileSecretStore store(disk->folder() + QStringLiteral("/secrets"));
    test::await(store.write(QStringLiteral("k"), QStringLiteral("tok-1")));
    disk->fill();
    EXPECT_THROW(test::await(store.write(QStringLiteral("k"), QStringLiteral("tok-2"))), SecretStoreError);
    // Removing needs room on the disk just as writing does, so it is expected to throw as well.
    // The read that follows shows that neither failed call disturbed tok-1.
    EXPECT_THROW(test::await(store.remove(QStringLiteral("k"))), SecretStoreError);
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok-1"));
    disk->free();
    test::await(store.write(QStringLiteral("k"), QStringLiteral("tok-2")));
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok-2"));
}

TEST_F(FileSecretStoreTest, ACopyAKilledWriterLeftIsRemovedAtStart) {
    // The store does not exist yet at this point, so the folder for the stray file has to be made
    // by hand.
    ASSERT_TRUE(QDir().mkpath(dir()));
    QFile stray(dir() + QStringLiteral("/secrets.json.q7Rx2c"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write(R"({"k": "tok-0"})");
    stray.close();
    // Construction alone has to delete the leftover, as no read or write comes between it and the
    // check.
    OwnerOnlyFileSecretStore store(dir());
    EXPECT_FALSE(stray.exists());
}

TEST_F(FileSecretStoreTest, TightensLoosePermissionsAndSurvivesAGarbledFile) {
    OwnerOnlyFileSecretStore store(dir());
    test::await(store.write(QStringLiteral("k"), QStringLiteral("tok")));
    ::chmod(QFile::encodeName(dir()).constData(), 0755);
    ::chmod(QFile::encodeName(store.filePath()).constData(), 0644);
    // The store was built before the modes were loosened, and no write follows, so it is this read
    // that has to bring them back to 0700 and 0600.
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok"));
    EXPECT_EQ(modeOf(dir()), 0700u);
    EXPECT_EQ(modeOf(store.filePath()), 0600u);

    QFile garbled(store.filePath());
    ASSERT_TRUE(garbled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbled.write("{not json");
    garbled.close();
    // Unreadable content is reported as an error and not as nullopt, so a caller can tell it from
    // a secret that was never stored.
    EXPECT_THROW(test::await(store.read(QStringLiteral("k"))), SecretStoreError);
    // A write replaces what cannot be read.
    test::await(store.write(QStringLiteral("k"), QStringLiteral("tok-2")));
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok-2"));
}

TEST_F(FileSecretStoreTest, FallsBackToTheFileWithOneLogLine) {
    struct Case {
        const char* name;
        bool reachable;
        bool preferredFails;
        bool expectFile;
    };
    // The file is expected whenever the Secret Service cannot be used. The second case shows that
    // being reachable is not enough: a service that fails its reads is passed over as well.
    const Case cases[] = {
        {"no Secret Service on the bus", false, false, true},
        {"a Secret Service that cannot answer", true, true, true},
        {"a working Secret Service", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preferred = std::make_shared<MemorySecretStore>();
        // Only reads are told to fail, yet the first call below is a write and the read after it
        // must find the token. The choice therefore cannot wait until that later read fails.
        preferred->failReads = c.preferredFails;
        auto file = std::make_shared<OwnerOnlyFileSecretStore>(dir());
        FallbackSecretStore store(preferred, file, [&c] { return c.reachable; });
        capturedWarnings.clear();
        // The handler covers all three calls, so the single warning expected below also shows that
        // the fallback is not logged again for each call. The previous handler goes back in before
        // the results are checked.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        test::await(store.write(QStringLiteral("k"), QStringLiteral("tok")));
        EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), QStringLiteral("tok"));
        test::await(store.remove(QStringLiteral("k")));
        qInstallMessageHandler(previous);
        // The two arms are pointers to unrelated store classes, so one of them is cast to the
        // shared base to give the conditional a common type.
        EXPECT_EQ(store.chosen(), c.expectFile ? static_cast<SecretStore*>(file.get()) : preferred.get());
        EXPECT_EQ(capturedWarnings.size(), c.expectFile ? 1 : 0) << capturedWarnings.join(u'|').toStdString();
        if (c.expectFile) {
            // value(0) yields an empty string if nothing was captured, so a missing warning fails
            // this check instead of reading past the end of the list.
            EXPECT_TRUE(capturedWarnings.value(0).contains(file->filePath()));
            EXPECT_FALSE(capturedWarnings.value(0).contains(QStringLiteral("tok")));
        }
    }
}

TEST(SecretSlotTest, ReadsFromMemoryAndWritesInOrder) {
    auto store = std::make_shared<MemorySecretStore>();
    store->values[QStringLiteral("k")] = QStringLiteral("stored");
    auto slot = SecretSlot::create(store, QStringLiteral("k"));
    // The store already holds the key, but the slot answers from memory alone and knows nothing
    // until load() has finished.
    EXPECT_EQ(slot->value(), std::nullopt);
    EXPECT_TRUE(test::await(slot->load()));
    EXPECT_EQ(slot->value(), QStringLiteral("stored"));

    // Set and clear at once: memory follows at once, the store ends as the last call.
    auto set = slot->set(QStringLiteral("new"));
    // The set has not been awaited yet, so this value can only come from the slot's memory.
    EXPECT_EQ(slot->value(), QStringLiteral("new"));
    auto cleared = slot->clear();
    EXPECT_EQ(slot->value(), std::nullopt);
    EXPECT_TRUE(test::await(std::move(set)));
    EXPECT_TRUE(test::await(std::move(cleared)));
    // Zero entries means the write of "new" did not land after the removal, although both were
    // under way together.
    EXPECT_EQ(store->values.count(QStringLiteral("k")), 0u);

    // A store that refuses: reported, memory keeps the value.
    store->failWrites = true;
    // The refusal comes back as false and not as an exception. Memory is not rolled back, so from
    // here on the slot and the store differ.
    EXPECT_FALSE(test::await(slot->set(QStringLiteral("kept"))));
    EXPECT_EQ(slot->value(), QStringLiteral("kept"));
}

TEST(MoveSecretTest, MovesAnOldTokenOutOfThePreferenceFile) {
    QTemporaryDir dir;
    // Preferences is a process-wide object, so it is pointed at the temporary folder before open()
    // and reset again at the end of the test.
    Preferences::resetForTesting(dir.path());
    Preferences* prefs = test::await(Preferences::open());
    const QString key = QStringLiteral("torvane.nimbara.v1.auth_token");

    struct Case {
        const char* name;
        std::optional<QString> inSecretStore;
        bool storeRefuses;
        QString expectedSecret;
        bool leavesPreferences;
    };
    // In the first case old-token goes into the empty store and leaves the preferences. In the
    // second the slot already holds newer, so old-token is dropped from the preferences without
    // replacing it. In the third the write fails, so old-token stays in the preferences while the
    // slot still serves it from memory.
    const Case cases[] = {
        {"moved", std::nullopt, false, QStringLiteral("old-token"), false},
        {"the secret store's own wins", QStringLiteral("newer"), false, QStringLiteral("newer"), false},
        {"a store that refuses keeps it where it was", std::nullopt, true, QStringLiteral("old-token"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::await(prefs->setString(key, QStringLiteral("old-token")));
        auto store = std::make_shared<MemorySecretStore>();
        if (c.inSecretStore) store->values[key] = *c.inSecretStore;
        auto slot = SecretSlot::create(store, key);
        // Loading first lets the slot know about a value already in the store; the second case
        // relies on that to keep newer.
        test::await(slot->load());
        store->failWrites = c.storeRefuses;
        // The result is true even when the store refuses, so it does not tell whether the secret
        // was moved. The preference check below does.
        EXPECT_TRUE(test::await(moveSecretFromPreferences(*prefs, *slot, key)));
        EXPECT_EQ(slot->value(), c.expectedSecret);
        EXPECT_EQ(prefs->contains(key), c.leavesPreferences);
        if (!c.storeRefuses) {
            EXPECT_EQ(store->values[key], c.expectedSecret);
        }
        // Clears an entry that a refused move left behind; after a successful move there is
        // nothing to remove.
        test::await(prefs->remove(key));
    }
    Preferences::resetForTesting(QString());
}
