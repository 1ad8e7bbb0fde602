#pragma once

#include "platform/secretstore/secret_store.h"

namespace nimbara {

// Secrets in the desktop's Secret Service (libsecret, through QtKeychain), under
// one service name. Never falls back to plain text on its own.
class KeychainSecretStore final : public SecretStore {
public:
    static inline const QString kDefaultService = QStringLiteral("com.torvane.nimbara");

    explicit KeychainSecretStore(QString service = kDefaultService);

    // A Secret Service is running on the session bus, or can be started by it.
    // Cheap: asks the bus only, not the keyring.
    static bool serviceReachable();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString describe() const override { return QStringLiteral("Secret Service"); }

private:
    QString service_;
};

}  // namespace nimbara
