// The store stand-in: its catalogue, and a ledger that keeps unfinished transactions
// privately across restarts.
#include "platform/storekit/store.h"
#include "support/full_disk.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbara::test {
namespace {

using storekit::PurchaseResult;
using storekit::Store;
using storekit::StoreError;

// A failed stat gives -1, a value no real mode can have, so a missing path cannot pass for one
// with no permissions.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(Store, TheBuiltInCatalogueOffersTheSixPlans) {
    QTemporaryDir dir;
    Store store(dir.path() + "/store");
    const QStringList ids{"HARBELLOWPLANDAY", "HARBELLOWPLANMON", "HARBELLOWPLANQUA",
                          "HARBELLOWPLANSEM", "HARBELLOWPLANYEA", "HARBELLOWPLANTWY"};
    // Seven ids are asked for and six products come back: an id the catalogue does not know is
    // left out without an error.
    const auto products = await(store.products(ids + QStringList{"__storekit_availability_check__"}));
    ASSERT_EQ(products.size(), 6u);
    for (std::size_t i = 0; i < products.size(); ++i) {
        // The answer is expected in the order of the ids asked for. The cast is there because
        // QStringList takes a signed index while the loop counts with size_t.
        EXPECT_EQ(products[i].id, ids[qsizetype(i)]);
        EXPECT_FALSE(products[i].displayPrice.isEmpty());
        EXPECT_FALSE(products[i].displayName.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/store"));  // asking writes nothing
}

TEST(Store, TransactionsArePrivateNumberedAndKeptUntilFinished) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/store";
    quint64 first = 0;
    {
        // This store is destroyed at the end of the block, which stands in for a restart: the next
        // one can learn of the purchase only from the file on disk. The number is carried out in
        // first for comparison.
        Store store(root);
        const auto product = await(store.products({"HARBELLOWPLANMON"})).front();
        const PurchaseResult r = await(store.purchase(product));
        ASSERT_EQ(r.kind, PurchaseResult::Kind::Success);
        ASSERT_TRUE(r.transaction.has_value());
        EXPECT_FALSE(r.verificationError.has_value());
        EXPECT_FALSE(r.transaction->finished);
        first = r.transaction->id;
    }
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(root + "/transactions.json"), 0600);

    Store again(root);
    ASSERT_EQ(again.unfinished().size(), 1u);
    EXPECT_EQ(again.unfinished().front().id, first);
    EXPECT_EQ(again.unfinished().front().productId, QStringLiteral("HARBELLOWPLANMON"));
    const auto product = await(again.products({"HARBELLOWPLANDAY"})).front();
    const quint64 second = await(again.purchase(product)).transaction->id;
    EXPECT_GT(second, first);
    EXPECT_TRUE(await(again.finish(first)));
    // Finishing twice and finishing an unknown number both answer false; neither throws.
    EXPECT_FALSE(await(again.finish(first)));
    EXPECT_FALSE(await(again.finish(424242)));
    ASSERT_EQ(again.unfinished().size(), 1u);
    EXPECT_EQ(again.unfinished().front().id, second);
    // A finished transaction's number is never given again.
    EXPECT_TRUE(await(again.finish(second)));
    // This new store starts with no unfinished transactions, yet its next number must still be
    // above second. The last number used therefore has to survive on disk independently of the
    // unfinished list.
    EXPECT_GT(await(Store(root).purchase(product)).transaction->id, second);
}

TEST(Store, AnUnusableCatalogueFailsEveryCall) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/store");
    // Three ways to be unusable: text that is not JSON, a products entry that is not a list, and
    // valid JSON whose top level is not an object.
    for (const QByteArray& bytes : {QByteArray("{not json"), QByteArray(R"({"products": 3})"), QByteArray("[]")}) {
        QFile f(dir.path() + "/store/catalogue.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // Built after the file has been rewritten, so each round meets its own catalogue.
        Store store(dir.path() + "/store");
        EXPECT_THROW(await(store.products({"HARBELLOWPLANMON"})), StoreError) << bytes.toStdString();
        // The product is put together by hand because products() throws here and can supply none.
        // The purchase has to fail by itself, even though it is given a plausible id.
        EXPECT_THROW(await(store.purchase(storekit::Product{"HARBELLOWPLANMON", {}, {}, {}})), StoreError) << bytes.toStdString();
    }
}

TEST(Store, OnAFullDiskNothingIsRecordedAndTheLedgerStaysWhole) {
    const auto disk = FullDisk::inside();
    if (!disk) return FullDisk::runThisTestInside();
    Store store(disk->folder() + "/store");
    const auto product = await(store.products({"HARBELLOWPLANMON"})).front();
    const quint64 first = await(store.purchase(product)).transaction->id;

    disk->fill();
    // The two calls report a full disk differently: purchase() throws, while finish() answers
    // false.
    EXPECT_THROW(await(store.purchase(product)), StoreError);
    EXPECT_FALSE(await(store.finish(first)));
    // Neither failed call may change the list in memory: the refused purchase is not added, and
    // the first transaction still counts as unfinished.
    ASSERT_EQ(store.unfinished().size(), 1u);
    EXPECT_EQ(store.unfinished().front().id, first);

    disk->free();
    // The same number can be finished once there is room again, so the earlier failure did not
    // mark it as done.
    EXPECT_TRUE(await(store.finish(first)));
    EXPECT_TRUE(store.unfinished().empty());
}

TEST(Store, ACopyAKilledWriterLeftIsRemovedAtStart) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/store");
    QFile stray(dir.path() + "/store/transactions.json.Pq0x7A");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // Constructing the store is enough to clear the leftover; no purchase has to happen first.
    Store store(dir.path() + "/store");
    EXPECT_FALSE(stray.exists());
}

}  // namespace
}  // namespace nimbara::test
