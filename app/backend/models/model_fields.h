#pragma once

#include "app/backend/envelope/api_response.h"
#include "app/backend/models/model_parse_error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The reading rules that every API model uses for its fields. A missing key and
// JSON null count the same; a value of the wrong kind throws ModelParseError (a
// text that does not parse as a time throws TimestampFormatError where the rule
// says so). Service times without a zone are UTC.
namespace nimbara::fields {

// The value under `key`, or null when the key is missing or holds JSON null.
const Json* find(const Json& map, const char* key);

// The map itself; anything but a JSON object throws.
const Json& requireObject(const Json& value, const char* what);

// Text form of any value: a string as it is, a number or flag as JSON text
// (12 gives "12"), anything else as its JSON text.
QString textForm(const Json& value);

// The value a required field read, or ModelParseError "Missing required field: <key>"
// when it had none (the wallet models read their required fields this way).
template <typename T>
T required(std::optional<T> value, const char* key) {
    if (!value) throw ModelParseError(std::string("Missing required field: ") + key);
    return std::move(*value);
}

// textForm as UTF-8: a string as it is, any other value as its JSON text.
std::string utf8TextForm(const Json& value);
// utcTimeOrNone as the time's ISO text (isoJson), none when missing or unreadable.
std::optional<Json> utcIsoOrNone(const Json& map, const char* key);

// text: any value in its text form.
QString text(const Json& map, const char* key, const QString& fallback = QString());
std::optional<QString> optionalText(const Json& map, const char* key);
// string: a JSON string only.
QString string(const Json& map, const char* key, const QString& fallback = QString());
std::optional<QString> optionalString(const Json& map, const char* key);
// integer: a JSON integer only (within 64 bits).
qint64 integer(const Json& map, const char* key, qint64 fallback = 0);
std::optional<qint64> optionalInteger(const Json& map, const char* key);
// whole number: any JSON number, truncated toward zero (held within 64 bits).
qint64 wholeNumber(const Json& map, const char* key, qint64 fallback = 0);
std::optional<qint64> optionalWholeNumber(const Json& map, const char* key);
qint64 truncateNumber(const Json& number);
// cents: an amount of money as a JSON number within +-2^53 (every whole amount a
// double holds exactly), a fraction cut toward zero; text, a flag, NaN or a number
// beyond that gives none. Never throws.
inline constexpr qint64 kMaxCents = 9'007'199'254'740'992;
std::optional<qint64> centsOf(const Json& value);
// A price: cents from 0 up, else none. Never throws.
std::optional<qint64> optionalCents(const Json& map, const char* key);
// real: any JSON number; 0 when missing.
double real(const Json& map, const char* key);
// flag: true or false only.
bool flag(const Json& map, const char* key, bool fallback = false);
std::optional<bool> optionalFlag(const Json& map, const char* key);
// text list: each element of an array in its text form; anything else is empty.
QStringList textList(const Json& map, const char* key);
// The entry map's "id" equals `id` as a value: an integer id matches only an
// integer (5 is not 5.0), a text only a text.
bool hasId(const Json& entry, const Json& id);

// time (UTC): the value's text with "Z" appended unless it ends with one; missing,
// null or empty text gives now; an unreadable text throws.
QDateTime utcTime(const Json& map, const char* key);
// time or none (UTC): the same, but an unreadable text gives none.
std::optional<QDateTime> utcTimeOrNone(const Json& map, const char* key);
// An ISO-8601 string as it is, read by tryParseServiceTimestamp (a zone designator
// or offset is honoured, a text without one is UTC). isoTime: missing gives now, a
// non-string or unreadable text throws. isoTimeOrNone: missing or unreadable gives
// none, a non-string throws.
QDateTime isoTime(const Json& map, const char* key);
std::optional<QDateTime> isoTimeOrNone(const Json& map, const char* key);

// A time as ISO-8601 UTC text: "2024-05-01T10:00:00.000Z".
QString isoText(const QDateTime& time);
Json isoJson(const QDateTime& time);
Json isoJsonOrNull(const std::optional<QDateTime>& time);

// UTF-8 of a text; one of plain ASCII without a buffer in between.
std::string utf8(const QString& text);
inline Json jsonText(const QString& text) { return Json(utf8(text)); }
// An empty object with room for `keys` keys (the map forms of long lists).
Json objectWithRoom(std::size_t keys);

// Each element of an array parsed by `parse`; every element must be an object.
template <typename T, typename Parse>
std::vector<T> parseObjects(const Json& array, const char* what, Parse parse) {
    std::vector<T> items;
    items.reserve(array.size());
    for (const Json& element : array) items.push_back(parse(requireObject(element, what)));
    return items;
}

template <typename T>
Json mapForms(const std::vector<T>& items) {
    Json list = Json::array();
    for (const T& item : items) list.push_back(item.toJson());
    return list;
}

}  // namespace nimbara::fields

namespace nimbara {

// A service time for ticket messages: a fraction longer than six digits is cut to
// six, then the text is read as ISO-8601 (no zone means UTC). Empty or unreadable
// text gives none; never throws.
std::optional<QDateTime> tryParseServerTimestamp(const QString& text);

}  // namespace nimbara
