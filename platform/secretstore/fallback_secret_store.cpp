/*
 * Settles on one of two secret stores at the first operation and sends the later ones to the same
 * store. Each operation awaits choose() first, which checks that the preferred store is reachable
 * and then probes it with a read of the operation's own key. Only a SecretStoreError counts as a
 * refusal; another exception passes to the caller and leaves the choice open.
 */
#include "platform/secretstore/fallback_secret_store.h"

#include "platform/secretstore/keychain_secret_store.h"
#include "platform/secretstore/owner_only_file_secret_store.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecrets, "nimbara.secretstore")

namespace nimbara {

SecretStore::~SecretStore() = default;

std::shared_ptr<SecretStore> SecretStore::createDefault() {
    // The reachability check is handed over as a function, so the bus is asked at the first
    // operation and not here.
    return std::make_shared<FallbackSecretStore>(std::make_shared<KeychainSecretStore>(),
                                                 std::make_shared<OwnerOnlyFileSecretStore>(),
                                                 &KeychainSecretStore::serviceReachable);
}

FallbackSecretStore::FallbackSecretStore(std::shared_ptr<SecretStore> preferred, std::shared_ptr<SecretStore> fallback,
                                         std::function<bool()> preferredReachable)
    : preferred_(std::move(preferred)),
      fallback_(std::move(fallback)),
      preferredReachable_(std::move(preferredReachable)) {}

QCoro::Task<SecretStore*> FallbackSecretStore::choose(QString probeKey) {
    if (chosen_) co_return chosen_.get();
    QString why;
    // Without a check function the probe read alone decides.
    if (preferredReachable_ && !preferredReachable_()) {
        why = QStringLiteral("no Secret Service on the session bus");
    } else {
        try {
            // The value is dropped; only whether the read throws matters. A key with no entry is
            // still an answer, so a new user gets the preferred store.
            co_await preferred_->read(probeKey);
        } catch (const SecretStoreError& error) {
            why = QString::fromUtf8(error.what());
        }
    }
    if (chosen_) co_return chosen_.get();  // another operation chose meanwhile
    if (why.isEmpty()) {
        chosen_ = preferred_;
    } else {
        chosen_ = fallback_;
        qCWarning(lcSecrets).noquote() << "Secret Service unavailable (" << why << "); keeping secrets in the owner-only file"
                                       << fallback_->describe();
    }
    co_return chosen_.get();
}

QCoro::Task<std::optional<QString>> FallbackSecretStore::read(QString key) {
    SecretStore* store = co_await choose(key);
    // From here on a failure goes to the caller. It does not switch stores, which would split the
    // secrets between two places.
    co_return co_await store->read(std::move(key));
}

QCoro::Task<> FallbackSecretStore::write(QString key, QString value) {
    SecretStore* store = co_await choose(key);
    co_await store->write(std::move(key), std::move(value));
}

QCoro::Task<> FallbackSecretStore::remove(QString key) {
    SecretStore* store = co_await choose(key);
    co_await store->remove(std::move(key));
}

QString FallbackSecretStore::describe() const { return chosen_ ? chosen_->describe() : QStringLiteral("not chosen yet"); }

}  // namespace nimbara
