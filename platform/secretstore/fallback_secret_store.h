#pragma once

#include "platform/secretstore/secret_store.h"

#include <functional>
#include <memory>

namespace nimbara {

// The Secret Service when one answers, else the owner-only file. The choice is
// made once, at the first operation: the Secret Service must be reachable on the
// session bus and answer a read. Choosing the file writes one log line that says
// so and where the file is.
class FallbackSecretStore final : public SecretStore {
public:
    FallbackSecretStore(std::shared_ptr<SecretStore> preferred, std::shared_ptr<SecretStore> fallback,
                        std::function<bool()> preferredReachable);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString describe() const override;

    // The store in use once chosen; nullptr before the first operation.
    SecretStore* chosen() const { return chosen_.get(); }

private:
    QCoro::Task<SecretStore*> choose(QString probeKey);

    std::shared_ptr<SecretStore> preferred_;
    std::shared_ptr<SecretStore> fallback_;
    std::function<bool()> preferredReachable_;
    std::shared_ptr<SecretStore> chosen_;
};

}  // namespace nimbara
