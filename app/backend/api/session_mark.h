#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <optional>

namespace nimbara {

// The mark of the session that stored data was written in: a digest of that
// session's token (never the token), kept under "_session" in the stored map. A
// later start or session tells by it whether the data is its own.
class SessionMark {
public:
    SessionMark() = delete;

    // The map with the mark of `token`; without a token, without a mark.
    static void stamp(Json& map, const std::optional<QString>& token);
    // Takes the mark out of the map: none when it carries none; an empty text for a
    // mark of another kind (it marks no session this build writes).
    static std::optional<QString> take(Json& map);
    // Data with `mark` may be the session of `token`: it carries that session's mark,
    // or no mark at all (written before data was marked).
    static bool belongsTo(const std::optional<QString>& mark, const QString& token);
};

}  // namespace nimbara
