/*
 * Keeps one secret in memory and passes its changes on to the store through a chain of coroutines.
 * set() and clear() meet in enqueue(), which updates memory and starts a persist() that first
 * waits for the change queued before it. tail_ holds the outcome of the newest change and links
 * the chain; load() gives way to changes made earlier.
 */
#include "platform/secretstore/secret_slot.h"

#include "platform/seams/async.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecretSlot, "nimbara.secretstore")

namespace nimbara {

std::shared_ptr<SecretSlot> SecretSlot::create(std::shared_ptr<SecretStore> store, QString key) {
    return std::shared_ptr<SecretSlot>(new SecretSlot(std::move(store), std::move(key)));
}

SecretSlot::SecretSlot(std::shared_ptr<SecretStore> store, QString key) : store_(std::move(store)), key_(std::move(key)) {}

QCoro::Task<bool> SecretSlot::load() {
    if (loaded_) co_return true;
    // Keeps the slot alive while the read is suspended.
    auto self = shared_from_this();
    std::optional<QString> stored;
    bool answered = true;
    try {
        stored = co_await store_->read(key_);
    } catch (const std::exception& error) {
        answered = false;
        qCWarning(lcSecretSlot).noquote() << "cannot read" << key_ << "from the secret store:" << error.what();
    }
    // Of two overlapping loads, the first to end decides. A failed read also sets loaded_, so a
    // later load() answers true without asking again.
    if (!self->loaded_) {
        self->loaded_ = true;
        if (!self->changedBeforeLoad_) self->value_ = std::move(stored);
    }
    co_return answered;
}

QCoro::Task<bool> SecretSlot::set(QString value) { return enqueue(std::optional<QString>(std::move(value))); }

QCoro::Task<bool> SecretSlot::clear() { return enqueue(std::nullopt); }

QCoro::Task<bool> SecretSlot::enqueue(std::optional<QString> value) {
    value_ = value;
    if (!loaded_) changedBeforeLoad_ = true;
    // Take the old tail before replacing it: persist() would otherwise wait for its own outcome.
    auto before = tail_;
    auto mine = std::make_shared<detail::Outcome<void>>();
    tail_ = mine;
    return persist(shared_from_this(), std::move(value), std::move(before), std::move(mine));
}

QCoro::Task<bool> SecretSlot::persist(std::shared_ptr<SecretSlot> self, std::optional<QString> value,
                                      std::shared_ptr<detail::Outcome<void>> before,
                                      std::shared_ptr<detail::Outcome<void>> mine) {
    if (before && !before->done) {
        detail::OutcomeAwaiter<void> previous{before};
        co_await previous;
    }
    bool stored = true;
    try {
        if (value)
            co_await self->store_->write(self->key_, *value);
        else
            co_await self->store_->remove(self->key_);
    } catch (const std::exception& error) {
        stored = false;
        qCWarning(lcSecretSlot).noquote() << "cannot" << (value ? "write" : "remove") << self->key_
                                          << "in the secret store:" << error.what();
    }
    // Also reached after a failed write, so later changes are not held up.
    mine->value.emplace();
    mine->finish();
    if (self->tail_ == mine) self->tail_.reset();
    co_return stored;
}

}  // namespace nimbara
