#pragma once

// The store the host buys in: products from a JSON catalogue with a scripted outcome
// each, and a ledger of transactions that stay unfinished until finish() is called,
// also across restarts.
//
//   <directory>/catalogue.json   optional; the built-in one (the six plans) otherwise
//   <directory>/transactions.json the ledger (0600, in a 0700 directory)
//
// Catalogue, re-read on every call:
//   {"products": [{"id": "HARBELLOWPLANMON", "displayName": "Monthly", "description": "...",
//                  "displayPrice": "A$9.99",
//                  "outcome": "verified" | "unverified" | "cancelled" | "pending" | "other",
//                  "verificationError": "...",      // unverified: why
//                  "purchaseError": "..."}],        // set: the purchase fails with it
//    "queryError": "...",                            // set: every product query fails with it
//    "delayMs": 0}                                   // each call takes this long (time source)
//
//   storekit::Store store(storekit::Store::defaultDirectory());
//   auto products = co_await store.products({"HARBELLOWPLANMON"});   // throws StoreError
//   auto result = co_await store.purchase(products.front());          // throws StoreError
//   if (result.transaction && !result.verificationError) ... store.finish(result.transaction->id);

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace nimbara::storekit {

// A failure of the store; its text is the description shown to callers.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& localizedDescription() const { return description_; }

private:
    QString description_;
};

struct Product {
    QString id;
    QString displayName;
    QString description;
    QString displayPrice;
};

struct Transaction {
    quint64 id = 0;
    QString productId;
    bool verified = false;
    bool finished = false;
    qint64 purchaseDateMs = 0;
};

struct PurchaseResult {
    enum class Kind { Success, UserCancelled, Pending, Other };
    Kind kind = Kind::Other;
    std::optional<Transaction> transaction;  // Success only
    std::optional<QString> verificationError;  // Success with an unverified transaction
};

class Store {
public:
    // The six plans, all verified.
    static const char* defaultCatalogue();
    // NIMBARA_STOREKIT_ROOT, or $XDG_DATA_HOME/nimbara/StoreKit.
    static QString defaultDirectory();

    explicit Store(QString directory);

    QCoro::Task<std::vector<Product>> products(QStringList identifiers);
    QCoro::Task<PurchaseResult> purchase(Product product);
    // Finishes an unfinished transaction; false when there is none with this id.
    QCoro::Task<bool> finish(quint64 transactionId);
    // Unfinished transactions (verified or not), oldest first.
    std::vector<Transaction> unfinished() const;

    const QString& directory() const { return directory_; }

private:
    struct Catalogue;
    struct Ledger;
    Catalogue readCatalogue() const;
    // Entries it cannot read (a field missing or of another type) are set aside and
    // written back as they were: a purchase is never dropped from the ledger.
    Ledger readLedger() const;
    bool writeLedger(const Ledger& ledger) const;

    QString directory_;
};

}  // namespace nimbara::storekit
