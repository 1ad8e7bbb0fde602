// What a start reads back of the account: the preference file (the stored session's
// user record, device id, device list and bonus status, a token an older version left
// there, the store purchase records) and the owner-only secret file with the token.
// The input is the preference file, a NUL byte, then the secret file.
// Must hold: no exception but the secret store's own error escapes; a restored user is
// a map held with a token; the device list holds maps only; a user record reads back
// as written; every purchase record has its transaction and order, and one added is
// read back beside the others; a secret written reads back, and the others stay.
#include "app/account/state/stored_session.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/stored_user_record.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/preference_store.h"
#include "app/shop/payments/store_purchase_records.h"
#include "platform/secretstore/owner_only_file_secret_store.h"
#include "platform/seams/preferences.h"
#include "tests/fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace nimbara;

namespace {

QTemporaryDir* g_dir = nullptr;

// Runs a task to its end; an exception it ends with is handed back.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, bool* done, std::exception_ptr* failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

template <typename T>
void runToEnd(QCoro::Task<T> task, std::exception_ptr* failure = nullptr) {
    bool done = false;
    std::exception_ptr caught;
    auto running = capture(std::move(task), &done, &caught);
    for (int round = 0; !done && round < 1000; ++round) QCoreApplication::processEvents();
    if (!done) __builtin_trap();
    if (failure)
        *failure = caught;
    else if (caught)
        __builtin_trap();
}

template <typename T>
T valueOf(QCoro::Task<T> task) {
    std::optional<T> value;
    auto keep = [](QCoro::Task<T> t, std::optional<T>* out) -> QCoro::Task<> { *out = co_await std::move(t); };
    runToEnd(keep(std::move(task), &value));
    return *value;
}

void write(const QString& path, QByteArrayView bytes, QFileDevice::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes.data(), bytes.size());
    file.close();
    file.setPermissions(permissions);
}

bool isSecretStoreError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SecretStoreError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void checkSession(Preferences& prefs, const std::shared_ptr<SecretStore>& secrets) {
    ApiClient client;
    ApiService service(client);
    service.setPreferenceStore(std::make_unique<PreferenceStore>(prefs));
    std::exception_ptr failure;
    runToEnd(StoredSession::initializeStorage(service, secrets), &failure);
    if (failure && !isSecretStoreError(failure)) __builtin_trap();
    if (const auto& user = service.user()) {
        if (!user->is_object() || !service.token() || service.token()->isEmpty()) __builtin_trap();
    }
    for (const Json& device : service.devices())
        if (!device.is_object()) __builtin_trap();
    if (const auto& status = service.bonusStatus(); status && !status->is_object()) __builtin_trap();

    std::optional<QString> text;
    try {
        text = prefs.getString(prefkeys::currentUser);
    } catch (const PreferenceKindError&) {
    }
    if (!text) return;
    if (const auto record = StoredUserRecord::decode(*text)) {
        const QString token = QStringLiteral("fuzz-token");
        const auto again = StoredUserRecord::decode(StoredUserRecord::encode(record->user, token));
        if (!again || again->user != record->user || !StoredUserRecord::belongsTo(*again, token)) __builtin_trap();
    }
}

void checkPurchases() {
    const std::vector<StorePurchaseRecord> before = StorePurchaseRecords::load();
    for (const StorePurchaseRecord& record : before)
        if (record.transactionId.isEmpty() || record.orderId.isEmpty()) __builtin_trap();
    const StorePurchaseRecord added{QStringLiteral("fuzz-transaction"), QStringLiteral("42"), QStringLiteral("7"),
                                    QStringLiteral("plan"), QStringLiteral("PROMO")};
    if (!valueOf(StorePurchaseRecords::add(added))) return;  // the file could not be written
    const std::vector<StorePurchaseRecord> after = StorePurchaseRecords::load();
    std::vector<StorePurchaseRecord> expected;
    for (const StorePurchaseRecord& record : before)
        if (record.transactionId != added.transactionId) expected.push_back(record);
    expected.push_back(added);
    if (after != expected) __builtin_trap();
}

void checkSecrets(OwnerOnlyFileSecretStore& store) {
    std::exception_ptr failure;
    std::optional<std::optional<QString>> token;
    auto readToken = [](OwnerOnlyFileSecretStore& s, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        *out = co_await s.read(QString(prefkeys::authToken));
    };
    runToEnd(readToken(store, &token), &failure);
    if (failure && !isSecretStoreError(failure)) __builtin_trap();

    runToEnd(store.write(QStringLiteral("fuzz.key"), QStringLiteral("fuzz value")), &failure);
    if (failure) {
        if (!isSecretStoreError(failure)) __builtin_trap();
        return;
    }
    if (valueOf(store.read(QStringLiteral("fuzz.key"))) != QStringLiteral("fuzz value")) __builtin_trap();
    // A token that was readable before stays as it was.
    if (token && valueOf(store.read(QString(prefkeys::authToken))) != *token) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::quietLogs();
    fuzz::dropWarnings();
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(fuzz::scratchDirectoryTemplate(QStringLiteral("fuzz-stored-account")));  // removed at exit
    g_dir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray preferences = split < 0 ? input : input.left(split);
    const QByteArray secretFile = split < 0 ? QByteArray() : input.mid(split + 1);

    const QString dir = g_dir->path();
    const QString secretsDir = dir + QStringLiteral("/secrets");
    QFile::remove(dir + QStringLiteral("/preferences.json.bad"));
    write(dir + QStringLiteral("/preferences.json"), preferences, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(secretsDir);
    if (split < 0)
        QFile::remove(secretsDir + QStringLiteral("/secrets.json"));
    else
        write(secretsDir + QStringLiteral("/secrets.json"), secretFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    Preferences::resetForTesting(dir);
    Preferences* prefs = valueOf(Preferences::open());
    if (!prefs) std::abort();
    auto secrets = std::make_shared<OwnerOnlyFileSecretStore>(secretsDir);
    checkSession(*prefs, secrets);
    checkPurchases();
    checkSecrets(*secrets);
    return 0;
}
