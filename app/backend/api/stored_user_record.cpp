/*
 * Turns the user map into marked JSON text and back, leaving the marking and comparing to
 * SessionMark.
 */
#include "app/backend/api/stored_user_record.h"

#include "app/backend/api/session_mark.h"

namespace nimbara {

QString StoredUserRecord::encode(const Json& user, const std::optional<QString>& token) {
    Json record = user;
    SessionMark::stamp(record, token);
    // Invalid UTF-8 is replaced, where the default handler would throw.
    return QString::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<StoredUserRecord::Decoded> StoredUserRecord::decode(const QString& text) {
    // With exceptions off, bad text gives a discarded value instead of a throw.
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    Decoded decoded;
    // Taken out before the move, so the user map comes back without the mark.
    decoded.mark = SessionMark::take(parsed);
    decoded.user = std::move(parsed);
    return decoded;
}

bool StoredUserRecord::belongsTo(const Decoded& record, const QString& token) {
    return SessionMark::belongsTo(record.mark, token);
}

}  // namespace nimbara
