// The Secret Service for real: run by with_secret_service.sh inside a private
// session bus with an unlocked keyring; skipped where none can be had.
#include "platform/secretstore/fallback_secret_store.h"
#include "platform/secretstore/keychain_secret_store.h"
#include "platform/secretstore/owner_only_file_secret_store.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// Skipping in SetUp keeps the test body from running at all. The environment variable is tested
// first, so without it the bus is not even asked and a keyring in everyday use is left alone.
class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("NIMBARA_TEST_SECRET_SERVICE") || !KeychainSecretStore::serviceReachable())
            GTEST_SKIP() << "no private Secret Service (run through with_secret_service.sh)";
    }
    // Both tests store under this one service name, so each removes what it wrote before it ends.
    const QString service = QStringLiteral("com.torvane.nimbara.test");
};

// Whether any file under `root` holds `needle` in the clear.
QStringList filesHolding(const QString& root, const QByteArray& needle) {
    QStringList found;
    // Hidden entries are included because a copy could just as well sit in a dot folder. A file
    // that cannot be opened is passed over and not reported.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) found << file.fileName();
    }
    return found;
}

}  // namespace

TEST_F(KeychainTest, WritesReadsReplacesAndRemoves) {
    KeychainSecretStore store(service);
    const QString key = QStringLiteral("torvane.nimbara.v1.auth_token");
    EXPECT_EQ(test::await(store.read(key)), std::nullopt);
    test::await(store.write(key, QStringLiteral("first")));
    // A second write under the same key replaces the value; the read below must not return
    // "first".
    test::await(store.write(key, QStringLiteral("second")));
    EXPECT_EQ(test::await(store.read(key)), QStringLiteral("second"));
    test::await(store.remove(key));
    test::await(store.remove(key));  // nothing there: still fine
    EXPECT_EQ(test::await(store.read(key)), std::nullopt);
}

TEST_F(KeychainTest, TheDefaultChoiceIsTheSecretServiceAndNothingLandsInTheClear) {
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    auto file = std::make_shared<OwnerOnlyFileSecretStore>(home + QStringLiteral("/secrets"));
    FallbackSecretStore store(std::make_shared<KeychainSecretStore>(service), file, &KeychainSecretStore::serviceReachable);
    // A fresh random token for each run means that a match in the search below can only come from
    // this run.
    const QString token = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::await(store.write(QStringLiteral("k"), token));
    EXPECT_EQ(test::await(store.read(QStringLiteral("k"))), token);
    EXPECT_EQ(store.describe(), QStringLiteral("Secret Service"));
    // The fallback file must not exist at all, and the search then covers the rest of the home
    // folder. Both checks come before remove(), while the secret is still stored; afterwards there
    // would be nothing left to find.
    EXPECT_FALSE(QFile::exists(file->filePath()));
    EXPECT_EQ(filesHolding(home, token.toUtf8()), QStringList());
    test::await(store.remove(QStringLiteral("k")));
}
