/*
 * Stores the secrets as one JSON object of strings in a single file. Each operation loads the
 * whole file into a map; write and remove change that map and hand it to save(), which replaces
 * the file atomically. Nothing is kept between calls, so a change made on disk shows at the next
 * read.
 */
#include "platform/secretstore/owner_only_file_secret_store.h"

#include "platform/atomicfile/atomic_file_qt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The permission bits that must not be set on the secrets file; load() tests against them.
constexpr auto kOthersAndGroup = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

using Entries = std::map<std::string, std::string>;

void ensureDirectory(const QString& directory) {
    // mkpath also succeeds for a directory that exists, so each save can call this, and the
    // permissions are narrowed again each time.
    if (!QDir().mkpath(directory)) throw SecretStoreError("secret store: cannot create " + directory.toStdString());
    if (!QFile::setPermissions(directory, kOwnerOnlyDir))
        throw SecretStoreError("secret store: cannot restrict " + directory.toStdString());
}

// `forWrite`: a file that does not parse is about to be replaced, so it reads as empty.
Entries load(const QString& path, bool forWrite = false) {
    QFile file(path);
    // No file yet means an empty store, not a failure.
    if (!file.exists()) return {};
    // A file with mode 0644 has the group and other read bits set, so it is put back to 0600
    // before its content is read. If that fails, the secrets are not read.
    if ((file.permissions() & kOthersAndGroup) && !file.setPermissions(kOwnerOnlyFile))
        throw SecretStoreError("secret store: cannot restrict " + path.toStdString());
    if (!file.open(QIODevice::ReadOnly)) throw SecretStoreError("secret store: cannot read " + path.toStdString());
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: bad JSON, an empty file included, comes back as a
    // discarded value that the checks below handle.
    const auto doc = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if ((doc.is_discarded() || !doc.is_object()) && forWrite) return {};
    // A plain read reports a damaged file, because answering "no secret" would look like a store
    // that is merely empty.
    if (doc.is_discarded() || !doc.is_object()) throw SecretStoreError("secret store: " + path.toStdString() + " is unreadable");
    Entries entries;
    // Values that are not strings are passed over, so the next save leaves them out.
    for (const auto& [key, value] : doc.items())
        if (value.is_string()) entries[key] = value.get<std::string>();
    return entries;
}

void save(const QString& directory, const QString& path, const Entries& entries) {
    ensureDirectory(directory);
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : entries) doc[key] = value;
    const std::string text = doc.dump();
    const QString error = writeFileAtomically(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!error.isEmpty()) throw SecretStoreError("secret store: " + error.toStdString());
}

}  // namespace

OwnerOnlyFileSecretStore::OwnerOnlyFileSecretStore(QString directory)
    : directory_(directory.isEmpty() ? defaultDirectory() : std::move(directory)),
      file_(directory_ + QStringLiteral("/secrets.json")) {
    // Copies of the secrets a killed writer left.
    removeStaleTemporaryFiles(file_);
}

QString OwnerOnlyFileSecretStore::defaultDirectory() {
    const QByteArray env = qgetenv("NIMBARA_SECRETS_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/nimbara/secrets");
}

QCoro::Task<std::optional<QString>> OwnerOnlyFileSecretStore::read(QString key) {
    // Reading narrows an existing directory but does not create one, and a failure here does not
    // stop the read.
    if (QFileInfo::exists(directory_)) QFile::setPermissions(directory_, kOwnerOnlyDir);
    const Entries entries = load(file_);
    const auto found = entries.find(key.toStdString());
    // An empty text counts as no secret.
    if (found == entries.end() || found->second.empty()) co_return std::nullopt;
    co_return QString::fromStdString(found->second);
}

QCoro::Task<> OwnerOnlyFileSecretStore::write(QString key, QString value) {
    Entries entries = load(file_, true);
    entries[key.toStdString()] = value.toStdString();
    save(directory_, file_, entries);
    co_return;
}

QCoro::Task<> OwnerOnlyFileSecretStore::remove(QString key) {
    Entries entries = load(file_, true);
    // With nothing erased there is no save, so removing an unknown key neither rewrites the file
    // nor creates the directory.
    if (entries.erase(key.toStdString()) == 0) co_return;
    save(directory_, file_, entries);
}

}  // namespace nimbara
