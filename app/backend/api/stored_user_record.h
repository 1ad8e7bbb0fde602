#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <optional>

namespace nimbara {

// The stored form of the session's user ("current_user"): the user map with a mark
// of the session it was written in, a digest of that session's token (never the
// token). The token is stored first and the record last, so a start whose token
// and record disagree (a stop between the two writes) can tell the record is
// another session's and refuse it.
class StoredUserRecord {
public:
    StoredUserRecord() = delete;

    struct Decoded {
        Json user;                   // the user map as it was held, without the mark
        std::optional<QString> mark;  // none in a record written before records were marked
    };

    // The text stored for `user` held in the session of `token` (no token: no mark).
    static QString encode(const Json& user, const std::optional<QString>& token);
    // None when the text is not a JSON map.
    static std::optional<Decoded> decode(const QString& text);
    // The record may stand for the session of `token`: it carries that session's
    // mark, or no mark at all (written before records were marked).
    static bool belongsTo(const Decoded& record, const QString& token);
};

}  // namespace nimbara
