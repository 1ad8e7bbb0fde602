/*
 * Stamps stored maps with a SHA-256 digest of the session's token and later compares it, so the
 * token itself is not stored here.
 */
#include "app/backend/api/session_mark.h"

#include <QCryptographicHash>

namespace nimbara {

namespace {

constexpr const char* kMarkKey = "_session";

QString markOf(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

void SessionMark::stamp(Json& map, const std::optional<QString>& token) {
    if (!map.is_object()) return;
    // Erased even without a token, so a mark already in the map cannot survive.
    map.erase(kMarkKey);
    if (token) map[kMarkKey] = markOf(*token).toStdString();
}

std::optional<QString> SessionMark::take(Json& map) {
    if (!map.is_object()) return std::nullopt;
    const auto mark = map.find(kMarkKey);
    if (mark == map.end()) return std::nullopt;
    // Read before the erase, which invalidates the iterator.
    QString text = mark->is_string() ? QString::fromStdString(mark->get<std::string>()) : QString();
    map.erase(mark);
    return text;
}

bool SessionMark::belongsTo(const std::optional<QString>& mark, const QString& token) {
    // An empty mark matches no token, as a digest has 64 hex digits.
    return !mark || *mark == markOf(token);
}

}  // namespace nimbara
