/*
 * Passes each call straight to the wrapped Preferences, with no cache or check of its own; the
 * store is held by plain pointer, not owned, and must outlive this object.
 */
#include "app/shell/settings/preference_store.h"

namespace nimbara {

PreferenceStore::PreferenceStore(Preferences& store) : store_(&store) {}

std::optional<QString> PreferenceStore::getString(const QString& key) const { return store_->getString(key); }

QCoro::Task<bool> PreferenceStore::setString(const QString& key, const QString& value) {
    return store_->setString(key, value);
}

QCoro::Task<bool> PreferenceStore::setInt(const QString& key, qint64 value) { return store_->setInt(key, value); }

QCoro::Task<bool> PreferenceStore::remove(const QString& key) { return store_->remove(key); }

}  // namespace nimbara
