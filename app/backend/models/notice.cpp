/*
 * Reads notices leniently: a value that is not an object is refused, but fields of an unexpected
 * kind become text, a default or none. A notice with gaps therefore still parses, and isValid is
 * the test that sorts it out afterwards.
 */
#include "app/backend/models/notice.h"

#include "app/backend/models/model_fields.h"
#include "app/shell/settings/date_helpers.h"

namespace nimbara {

namespace {

// Unlike fields::isoTimeOrNone, this turns a value that is not a string into text and tries it,
// instead of throwing.
std::optional<QDateTime> readTime(const Json& map, const char* key) {
    const Json* value = fields::find(map, key);
    if (!value) return std::nullopt;
    return tryParseServiceTimestamp(fields::textForm(*value));
}

}  // namespace

Notice Notice::parse(const Json& map) {
    fields::requireObject(map, "Notice");
    Notice notice;
    notice.id = fields::text(map, "id");
    notice.title = fields::text(map, "title");
    notice.content = fields::text(map, "content");
    notice.status = fields::text(map, "status", QStringLiteral("published"));
    notice.createdAt = readTime(map, "created_at").value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    notice.updatedAt = readTime(map, "updated_at");
    const auto read = map.find("is_read");
    // The kind check must precede get<bool>, which throws on other kinds. The text "true" and the
    // number 1 count as unread.
    notice.isRead = read != map.end() && read->is_boolean() && read->get<bool>();
    return notice;
}

bool Notice::isValid() const { return !id.isEmpty() && !title.isEmpty() && !content.isEmpty(); }

Notice Notice::readCopy() const {
    Notice copy = *this;
    copy.isRead = true;
    return copy;
}

}  // namespace nimbara
