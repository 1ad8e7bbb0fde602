#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class Preferences;
class SecretSlot;

// A secret that an earlier version left in the preference file under `key` goes
// to the slot (when the slot holds none) and then leaves the file. When the
// secret store cannot take it, it stays where it was and is still used from
// memory. Answers whether a secret was found in the file.
QCoro::Task<bool> moveSecretFromPreferences(Preferences& preferences, SecretSlot& slot, QString key);

}  // namespace nimbara
