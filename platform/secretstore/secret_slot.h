#pragma once

#include "platform/secretstore/secret_store.h"

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

namespace detail {
template <typename T>
struct Outcome;
}

// One secret held in memory and kept in a secret store: reads answer at once from
// memory (the session code reads the token synchronously), changes take effect in
// memory at once and then reach the store one after another, in call order. A
// store that fails is logged (without the value) and leaves memory as set.
class SecretSlot : public std::enable_shared_from_this<SecretSlot> {
public:
    static std::shared_ptr<SecretSlot> create(std::shared_ptr<SecretStore> store, QString key);

    // Reads the stored value into memory, once; answers whether the store answered.
    // A value set before the read ended is kept.
    QCoro::Task<bool> load();
    bool isLoaded() const { return loaded_; }

    const std::optional<QString>& value() const { return value_; }
    const QString& key() const { return key_; }
    SecretStore& store() const { return *store_; }

    // Each answers whether the change reached the store.
    QCoro::Task<bool> set(QString value);
    QCoro::Task<bool> clear();

private:
    SecretSlot(std::shared_ptr<SecretStore> store, QString key);
    static QCoro::Task<bool> persist(std::shared_ptr<SecretSlot> self, std::optional<QString> value,
                                     std::shared_ptr<detail::Outcome<void>> before,
                                     std::shared_ptr<detail::Outcome<void>> mine);
    QCoro::Task<bool> enqueue(std::optional<QString> value);

    std::shared_ptr<SecretStore> store_;
    QString key_;
    std::optional<QString> value_;
    bool loaded_ = false;
    bool changedBeforeLoad_ = false;
    std::shared_ptr<detail::Outcome<void>> tail_;
};

}  // namespace nimbara
