/*
 * Carries one secret over from the preferences to its slot. The preference entry is removed only
 * once the slot has a value, so a refused write loses nothing.
 */
#include "platform/secretstore/move_secret_from_preferences.h"

#include "platform/seams/preferences.h"
#include "platform/secretstore/secret_slot.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecretMove, "nimbara.secretstore")

namespace nimbara {

QCoro::Task<bool> moveSecretFromPreferences(Preferences& preferences, SecretSlot& slot, QString key) {
    std::optional<QString> old;
    // The removal needs co_await, which C++ does not allow inside a catch handler, so the handler
    // only sets this flag.
    bool unusable = false;
    try {
        old = preferences.getString(key);
    } catch (const PreferenceKindError&) {
        unusable = true;
    }
    if (unusable) {
        // Not a text: nothing usable, but it still must not stay.
        co_await preferences.remove(key);
        co_return false;
    }
    if (!old) co_return false;
    if (old->isEmpty()) {
        co_await preferences.remove(key);
        co_return false;
    }
    // A value already in the slot wins; the old text is then dropped without being compared.
    if (!slot.value() || slot.value()->isEmpty()) {
        if (!co_await slot.set(*old)) {
            qCWarning(lcSecretMove).noquote() << "the secret store refused" << key << "- it stays in the preference file";
            co_return true;
        }
    }
    co_await preferences.remove(key);
    qCInfo(lcSecretMove).noquote() << "moved" << key << "from the preference file to the secret store";
    co_return true;
}

}  // namespace nimbara
