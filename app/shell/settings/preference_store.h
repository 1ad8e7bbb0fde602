#pragma once

#include "platform/seams/preferences.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The opened preference store as the session code of ApiService uses it. Each call
// forwards to the store and answers what the store answers.
class PreferenceStore {
public:
    explicit PreferenceStore(Preferences& store);

    // Throws PreferenceKindError when the key holds another kind of value.
    std::optional<QString> getString(const QString& key) const;
    // Each changes the in-memory copy at once and answers whether the value reached
    // the file.
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> remove(const QString& key);

    Preferences& store() const { return *store_; }

private:
    Preferences* store_;
};

}  // namespace nimbara
