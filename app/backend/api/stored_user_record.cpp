#include "app/backend/api/stored_user_record.h"

#include <QCryptographicHash>

namespace nimbara {

namespace {

constexpr const char* kMarkKey = "_session";

QString markOf(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

QString StoredUserRecord::encode(const Json& user, const std::optional<QString>& token) {
    Json record = user;
    if (record.is_object()) {
        record.erase(kMarkKey);
        if (token) record[kMarkKey] = markOf(*token).toStdString();
    }
    return QString::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<StoredUserRecord::Decoded> StoredUserRecord::decode(const QString& text) {
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    Decoded decoded;
    if (const auto mark = parsed.find(kMarkKey); mark != parsed.end()) {
        // A mark of another kind marks no session this build writes.
        decoded.mark = mark->is_string() ? QString::fromStdString(mark->get<std::string>()) : QString();
        parsed.erase(kMarkKey);
    }
    decoded.user = std::move(parsed);
    return decoded;
}

bool StoredUserRecord::belongsTo(const Decoded& record, const QString& token) {
    return !record.mark || *record.mark == markOf(token);
}

}  // namespace nimbara
