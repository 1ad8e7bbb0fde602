#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The store failed to answer (no service, a locked or refused keyring, an
// unwritable file). The message never holds a secret.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where secrets live (the session token): never the preference file. Values are
// texts under text keys. Every operation fails with SecretStoreError when the
// store cannot answer; a key that holds nothing reads as none.
class SecretStore {
public:
    virtual ~SecretStore();

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Where the secrets are kept, for the one line that says so ("Secret Service",
    // or the file's path).
    virtual QString describe() const = 0;

    // Linux: the Secret Service through QtKeychain; an owner-only file when no
    // Secret Service answers.
    static std::shared_ptr<SecretStore> createDefault();
};

}  // namespace nimbara
