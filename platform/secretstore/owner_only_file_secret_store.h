#pragma once

#include "platform/secretstore/secret_store.h"

namespace nimbara {

// Secrets in one JSON file that only the owner may read: the file 0600 in a 0700
// directory, replaced atomically on every change. For machines where no Secret
// Service runs. Looser permissions found on the directory or the file are
// tightened before use.
class OwnerOnlyFileSecretStore final : public SecretStore {
public:
    // `directory`: where the file lives; empty for the default,
    // $NIMBARA_SECRETS_DIR, else <XDG data>/nimbara/secrets.
    explicit OwnerOnlyFileSecretStore(QString directory = {});

    static QString defaultDirectory();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString describe() const override { return filePath(); }

    QString filePath() const { return file_; }

private:
    QString directory_;
    QString file_;
};

}  // namespace nimbara
