/*
 * Keeps secrets in a public map that a test can fill and inspect directly. Each operation counts
 * itself first, then throws if its flag is set, and only then touches the map, so refused calls
 * are counted but change nothing.
 */
#pragma once

#include "platform/secretstore/secret_store.h"

#include <map>

namespace nimbara {

// Tests: secrets in memory, with failures on demand and a count of operations.
class MemorySecretStore final : public SecretStore {
public:
    std::map<QString, QString> values;
    bool failReads = false;
    // Refuses removals as well as writes.
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int removals = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        if (failReads) throw SecretStoreError("memory secret store: read refused");
        // An empty text stored here is returned as it is, while the keychain and file stores
        // answer nullopt for one.
        const auto found = values.find(key);
        if (found == values.end()) co_return std::nullopt;
        co_return QString(found->second);  // a copy: co_return would move from it
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++writes;
        if (failWrites) throw SecretStoreError("memory secret store: write refused");
        values[key] = value;
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        ++removals;
        if (failWrites) throw SecretStoreError("memory secret store: remove refused");
        values.erase(key);
        co_return;
    }
    QString describe() const override { return QStringLiteral("memory"); }
};

}  // namespace nimbara
