/*
 * Plays an in-app purchase store from two JSON files: a catalogue that scripts what happens and a
 * ledger that records purchases. Each asynchronous call waits for the scripted delay first and
 * only then reads the state it acts on. purchase() and finish() read the whole ledger, change it
 * in memory and write it back, so the file is the only state kept between calls. Errors travel as
 * StoreError from products() and purchase(), while finish() reports failure as false.
 */
#include "platform/storekit/store.h"

#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/seams/time_source.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nimbara::storekit {

using Json = nlohmann::ordered_json;

namespace {
// The lowest id given out: readLedger() takes the maximum with it, so a smaller nextId in the file
// has no effect.
constexpr quint64 kFirstTransactionId = 2000000000000001ULL;

// Parsed by readCatalogue() with exceptions on, unlike the file on disk, so a syntax mistake in
// this text would throw there.
const char kDefaultCatalogue[] = R"({
  "products": [
    {"id": "HARBELLOWPLANDAY", "displayName": "Daily", "description": "One day of Nimbara", "displayPrice": "A$0.99", "outcome": "verified"},
    {"id": "HARBELLOWPLANMON", "displayName": "Monthly", "description": "One month of Nimbara", "displayPrice": "A$9.99", "outcome": "verified"},
    {"id": "HARBELLOWPLANQUA", "displayName": "Quarterly", "description": "Three months of Nimbara", "displayPrice": "A$26.99", "outcome": "verified"},
    {"id": "HARBELLOWPLANSEM", "displayName": "Semi-Annual", "description": "Six months of Nimbara", "displayPrice": "A$49.99", "outcome": "verified"},
    {"id": "HARBELLOWPLANYEA", "displayName": "Annual", "description": "One year of Nimbara", "displayPrice": "A$89.99", "outcome": "verified"},
    {"id": "HARBELLOWPLANTWY", "displayName": "Two-Year", "description": "Two years of Nimbara", "displayPrice": "A$159.99", "outcome": "verified"}
  ]
})";

// A missing field and one that is not a string both give an empty text, which callers treat as not
// set.
QString text(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Each level we create is ours alone; the last one must be a directory of ours.
bool makePrivateDir(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself, not at its target, so a symbolic link in the last place fails
    // the directory test.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // A directory of ours with another mode, say 0755, is tightened to 0700; failing to do so
    // refuses the directory.
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

// A delay of 0 completes without going through the time source.
QCoro::Task<> storeDelay(qint64 ms) {
    if (ms > 0) co_await TimeSource::instance().sleep(ms);
}
}  // namespace

// Problems are carried as texts instead of being thrown, so each caller picks what matters to it:
// products() throws both, purchase() ignores queryError, and finish() uses only the delay, which
// stays 0 for an unreadable catalogue.
struct Store::Catalogue {
    Json products = Json::array();
    std::optional<QString> queryError;
    qint64 delayMs = 0;
    std::optional<QString> unreadable;  // the file is there but cannot be used

    // The pointer leads into products, so it must not outlive this catalogue. With duplicate ids
    // the first entry wins.
    const Json* find(const QString& id) const {
        for (const Json& p : products)
            if (p.is_object() && text(p, "id") == id) return &p;
        return nullptr;
    }
};

const char* Store::defaultCatalogue() { return kDefaultCatalogue; }

QString Store::defaultDirectory() {
    const QString forced = qEnvironmentVariable("NIMBARA_STOREKIT_ROOT");
    if (!forced.isEmpty()) return QDir::cleanPath(forced);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/nimbara/StoreKit"));
}

Store::Store(QString directory) : directory_(std::move(directory)) {
    removeStaleTemporaryFiles(directory_ + QStringLiteral("/transactions.json"));
}

// The transactions it could read, the entries it set aside, the next id to give.
struct Store::Ledger {
    std::vector<Transaction> transactions;
    Json setAside = Json::array();
    quint64 nextId = kFirstTransactionId;
};

Store::Catalogue Store::readCatalogue() const {
    Catalogue c;
    QFile f(directory_ + QStringLiteral("/catalogue.json"));
    Json doc;
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            c.unreadable = QStringLiteral("The store's catalogue cannot be read");
            return c;
        }
        const QByteArray bytes = f.readAll();
        // With exceptions off, broken JSON gives a discarded value, which the is_object() test
        // below turns into "not valid".
        doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    } else {
        doc = Json::parse(kDefaultCatalogue);
    }
    // The object test must come first, as value() throws on any other JSON type.
    if (!doc.is_object() || !doc.value("products", Json()).is_array()) {
        c.unreadable = QStringLiteral("The store's catalogue is not valid");
        return c;
    }
    c.products = doc["products"];
    if (const QString e = text(doc, "queryError"); !e.isEmpty()) c.queryError = e;
    // A negative delay becomes 0, and a fraction such as 1.5 is ignored.
    if (const auto d = doc.find("delayMs"); d != doc.end() && d->is_number_integer()) c.delayMs = std::max<qint64>(0, d->get<qint64>());
    return c;
}

QCoro::Task<std::vector<Product>> Store::products(QStringList identifiers) {
    co_await storeDelay(readCatalogue().delayMs);
    // Read again after the wait, so an edit made to the file during the delay already counts.
    const Catalogue c = readCatalogue();
    if (c.unreadable) throw StoreError(*c.unreadable);
    if (c.queryError) throw StoreError(*c.queryError);
    std::vector<Product> out;
    // Products come back in the order asked for; unknown identifiers are left out without an
    // error.
    for (const QString& id : identifiers) {
        if (const Json* p = c.find(id))
            out.push_back(Product{id, text(*p, "displayName"), text(*p, "description"), text(*p, "displayPrice")});
    }
    co_return out;
}

QCoro::Task<PurchaseResult> Store::purchase(Product product) {
    co_await storeDelay(readCatalogue().delayMs);
    const Catalogue c = readCatalogue();
    if (c.unreadable) throw StoreError(*c.unreadable);
    const Json* p = c.find(product.id);
    if (!p) throw StoreError(QStringLiteral("The product is not offered: ") + product.id);
    if (const QString e = text(*p, "purchaseError"); !e.isEmpty()) throw StoreError(e);
    const QString outcome = text(*p, "outcome");
    PurchaseResult result;
    if (outcome == QLatin1String("cancelled")) {
        result.kind = PurchaseResult::Kind::UserCancelled;
        co_return result;
    }
    if (outcome == QLatin1String("pending")) {
        result.kind = PurchaseResult::Kind::Pending;
        co_return result;
    }
    if (outcome == QLatin1String("other")) {
        result.kind = PurchaseResult::Kind::Other;
        co_return result;
    }
    // An entry without an outcome counts as verified. An unknown outcome throws here, before the
    // ledger is touched.
    const bool verified = outcome.isEmpty() || outcome == QLatin1String("verified");
    if (!verified && outcome != QLatin1String("unverified"))
        throw StoreError(QStringLiteral("Unknown scripted outcome: ") + outcome);

    // Nothing suspends between this read and the write below, so another call on the same thread
    // cannot slip in and have its entry overwritten.
    Ledger ledger = readLedger();
    // At the maximum the increment below would wrap to 0, so the purchase is refused.
    if (ledger.nextId == UINT64_MAX) throw StoreError(QStringLiteral("The purchase could not be recorded"));
    // With an empty ledger the first purchase gets 2000000000000001, and 2000000000000002 is saved
    // as nextId.
    Transaction t{ledger.nextId, product.id, verified, false, TimeSource::instance().wallMs()};
    ledger.transactions.push_back(t);
    ++ledger.nextId;
    if (!writeLedger(ledger)) throw StoreError(QStringLiteral("The purchase could not be recorded"));
    result.kind = PurchaseResult::Kind::Success;
    result.transaction = t;
    // An unverified purchase is still a Success with a recorded transaction; only this text tells
    // the caller not to accept it.
    if (!verified) {
        const QString why = text(*p, "verificationError");
        result.verificationError = why.isEmpty() ? QStringLiteral("The transaction's signature is not valid") : why;
    }
    co_return result;
}

QCoro::Task<bool> Store::finish(quint64 transactionId) {
    co_await storeDelay(readCatalogue().delayMs);
    Ledger ledger = readLedger();
    for (Transaction& t : ledger.transactions) {
        // A transaction already finished is passed over, so finishing it twice answers false the
        // second time and writes nothing.
        if (t.id != transactionId || t.finished) continue;
        t.finished = true;
        co_return writeLedger(ledger);
    }
    co_return false;
}

std::vector<Transaction> Store::unfinished() const {
    std::vector<Transaction> out;
    for (const Transaction& t : readLedger().transactions)
        if (!t.finished) out.push_back(t);
    return out;
}

namespace {
// A field that is absent, or of its type; false when it has another one.
template <typename T>
bool optionalField(const Json& j, const char* key, bool (Json::*is)() const noexcept, T* out) {
    const auto it = j.find(key);
    // An absent field leaves the caller's default in place: an entry without "verified" loads as
    // unverified.
    if (it == j.end()) return true;
    // The type test is passed in as a member pointer, so one template serves texts, booleans and
    // integers.
    if (!((*it).*is)()) return false;
    *out = it->get<T>();
    return true;
}
}  // namespace

Store::Ledger Store::readLedger() const {
    Ledger ledger;
    QFile f(directory_ + QStringLiteral("/transactions.json"));
    if (!f.open(QIODevice::ReadOnly)) return ledger;
    const QByteArray bytes = f.readAll();
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object()) return ledger;
    if (const auto n = doc.find("nextId"); n != doc.end() && n->is_number_unsigned())
        ledger.nextId = std::max(ledger.nextId, n->get<quint64>());
    const auto list = doc.find("transactions");
    if (list == doc.end() || !list->is_array()) return ledger;
    for (const Json& j : *list) {
        Transaction t;
        std::string productId;
        const auto id = j.is_object() ? j.find("id") : j.end();
        // The order of these tests matters: the id is looked at only once j is known to be an
        // object that has one. Excluding UINT64_MAX keeps the id + 1 below from overflowing.
        const bool readable = j.is_object() && id != j.end() && id->is_number_unsigned() &&
                              id->get<quint64>() < UINT64_MAX &&
                              optionalField(j, "productId", &Json::is_string, &productId) &&
                              optionalField(j, "verified", &Json::is_boolean, &t.verified) &&
                              optionalField(j, "finished", &Json::is_boolean, &t.finished) &&
                              optionalField(j, "purchaseDateMs", &Json::is_number_integer, &t.purchaseDateMs);
        if (!readable) {
            ledger.setAside.push_back(j);
            continue;
        }
        t.id = id->get<quint64>();
        t.productId = QString::fromStdString(productId);
        // Keeps new ids above those read, even if the saved nextId lags: with nextId 5 and a
        // highest id of 2000000000000007, the next is 2000000000000008.
        ledger.nextId = std::max(ledger.nextId, t.id + 1);
        ledger.transactions.push_back(std::move(t));
    }
    return ledger;
}

bool Store::writeLedger(const Ledger& ledger) const {
    // Checked on each write, since the directory may not exist before the first purchase.
    if (!makePrivateDir(directory_)) return false;
    Json doc{{"nextId", ledger.nextId}, {"transactions", Json::array()}};
    for (const Transaction& t : ledger.transactions)
        doc["transactions"].push_back(Json{{"id", t.id},
                                           {"productId", t.productId.toStdString()},
                                           {"verified", t.verified},
                                           {"finished", t.finished},
                                           {"purchaseDateMs", t.purchaseDateMs}});
    // Set-aside entries go after the readable ones, so their position may change but not their
    // content.
    for (const Json& j : ledger.setAside) doc["transactions"].push_back(j);
    // The replace handler puts a substitute character for invalid UTF-8, where the default one
    // would throw.
    const std::string bytes = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    // An empty answer counts as success.
    return writeFileAtomically(directory_ + QStringLiteral("/transactions.json"),
                               QByteArrayView(bytes.data(), qsizetype(bytes.size())))
        .isEmpty();
}

}  // namespace nimbara::storekit
