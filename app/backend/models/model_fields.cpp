/*
 * Reads loosely typed JSON fields into Qt and standard values, and writes times and texts back out
 * as JSON. Readers locate their value with find, where a missing key and null look alike, then
 * check its kind and either convert it, give none or throw through wrongKind. Several readers with
 * a fallback wrap an optional twin, so the kind check lives in one place. On the way out isoDigits
 * serves both isoText and isoJson, which keeps their output the same.
 */
#include "app/backend/models/model_fields.h"

#include "app/shell/settings/date_helpers.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace nimbara::fields {

namespace {

// Puts only the key and the expected kind in the message. As it does not return, callers can read
// the value right after the call without a branch of their own.
[[noreturn]] void wrongKind(const char* key, const char* kind) {
    throw ModelParseError(std::string("Field \"") + key + "\" must be " + kind);
}

// The caller must have checked is_string first, since get_ref throws the library's own type error
// on another kind. The reference saves a copy of the text before its conversion.
QString fromJsonString(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }

}  // namespace

// The pointer leads into the caller's map, so it holds only while that map lives and is not
// changed. A map that is not an object acts like one without the key, which is why the models call
// requireObject before reading.
const Json* find(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) throw ModelParseError(std::string(what) + " must be an object");
    return value;
}

QString textForm(const Json& value) {
    if (value.is_string()) return fromJsonString(value);
    // Compact output with no escaping of non-ASCII letters. With the replace handler, bytes that
    // are not valid UTF-8 become the replacement character instead of making dump throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Skips the detour through UTF-16 that textForm takes, so the bytes of a string come out
// unchanged.
std::string utf8TextForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> utcIsoOrNone(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    // A string is parsed in place through a view of its bytes. Any other value needs a temporary
    // text, which lives until the whole expression ends and so outlasts the parse.
    const std::optional<QDateTime> time =
        value->is_string() ? tryParseUtcTimestamp(std::string_view(value->get_ref<const std::string&>()))
                           : tryParseUtcTimestamp(utf8TextForm(*value));
    if (!time) return std::nullopt;
    return isoJson(*time);
}

QString text(const Json& map, const char* key, const QString& fallback) {
    const Json* value = find(map, key);
    return value ? textForm(*value) : fallback;
}

std::optional<QString> optionalText(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    return textForm(*value);
}

// The fallback stands in for a missing or null value only. An empty string is kept as it is, and a
// number still throws.
QString string(const Json& map, const char* key, const QString& fallback) {
    return optionalString(map, key).value_or(fallback);
}

std::optional<QString> optionalString(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongKind(key, "a string");
    return fromJsonString(*value);
}

qint64 integer(const Json& map, const char* key, qint64 fallback) {
    return optionalInteger(map, key).value_or(fallback);
}

std::optional<qint64> optionalInteger(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    // Unsigned must be tested first, because is_number_integer is true for unsigned values too.
    // Without the range check 9223372036854775808, one above the qint64 maximum, would turn
    // negative.
    if (value->is_number_unsigned()) {
        const auto big = value->get<std::uint64_t>();
        if (big > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) wrongKind(key, "a 64-bit integer");
        return static_cast<qint64>(big);
    }
    // A number written as 5.0 is stored as a float and is refused here; wholeNumber is the reader
    // that accepts it.
    if (!value->is_number_integer()) wrongKind(key, "an integer");
    return value->get<std::int64_t>();
}

qint64 truncateNumber(const Json& number) {
    if (number.is_number_unsigned()) {
        const auto big = number.get<std::uint64_t>();
        const auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
        return static_cast<qint64>(big > max ? max : big);
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    const double real = std::trunc(number.get<double>());
    // Saturate instead of overflowing: a service figure never comes near this.
    if (std::isnan(real)) return 0;
    // The bound is 2^63, the nearest double to the qint64 maximum and already one above it, hence
    // >= and not >. Casting a double outside the range is undefined behaviour, so these tests, and
    // the NaN test before them, must come before the cast.
    if (real >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (real <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(real);
}

qint64 wholeNumber(const Json& map, const char* key, qint64 fallback) {
    return optionalWholeNumber(map, key).value_or(fallback);
}

std::optional<qint64> optionalWholeNumber(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    // Keeps truncateNumber's precondition. A flag is not a number in JSON and throws as well.
    if (!value->is_number()) wrongKind(key, "a number");
    return truncateNumber(*value);
}

std::optional<qint64> centsOf(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto big = value.get<std::uint64_t>();
        // Compared as unsigned, before the cast, so a huge value cannot pass as a negative amount.
        if (big > static_cast<std::uint64_t>(kMaxCents)) return std::nullopt;
        return static_cast<qint64>(big);
    }
    if (value.is_number_integer()) {
        const auto whole = value.get<std::int64_t>();
        if (whole > kMaxCents || whole < -kMaxCents) return std::nullopt;
        return whole;
    }
    if (!value.is_number_float()) return std::nullopt;
    const double real = std::trunc(value.get<double>());
    // Written as a negated range because both comparisons are false for NaN, which is then
    // rejected along with the infinities. Within the range the cast is exact: 199.99 was cut to
    // 199.0 above and gives 199.
    if (!(real <= static_cast<double>(kMaxCents) && real >= -static_cast<double>(kMaxCents))) return std::nullopt;
    return static_cast<qint64>(real);
}

std::optional<qint64> optionalCents(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    const std::optional<qint64> cents = centsOf(*value);
    // Tells "no price" apart from a price of zero: 0 is returned as 0, while -1, a text or an
    // amount out of range gives none.
    if (!cents || *cents < 0) return std::nullopt;
    return cents;
}

// A caller cannot tell a missing value from a stored 0, as there is no optional twin.
double real(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return 0.0;
    if (!value->is_number()) wrongKind(key, "a number");
    return value->get<double>();
}

bool flag(const Json& map, const char* key, bool fallback) { return optionalFlag(map, key).value_or(fallback); }

std::optional<bool> optionalFlag(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongKind(key, "true or false");
    return value->get<bool>();
}

bool hasId(const Json& entry, const Json& id) {
    if (!entry.is_object()) return false;
    // Looks the key up directly and not through fields::find, so a null id is still compared as a
    // value instead of counting as missing.
    const auto found = entry.find("id");
    if (found == entry.end()) return false;
    // nlohmann compares 5 and 5.0 as equal.
    if (found->is_number_integer() != id.is_number_integer()) return false;
    return *found == id;
}

QStringList textList(const Json& map, const char* key) {
    QStringList list;
    const Json* value = find(map, key);
    if (!value || !value->is_array()) return list;
    // Elements that are not strings keep their place as JSON text: [1, "a"] gives "1" and "a".
    for (const Json& element : *value) list.append(textForm(element));
    return list;
}

QDateTime utcTime(const Json& map, const char* key) {
    const Json* value = find(map, key);
    // A missing value is passed on as an empty text, which leaves the choice of the current time
    // to parseUtcTimestamp.
    return parseUtcTimestamp(value ? textForm(*value) : QString());
}

std::optional<QDateTime> utcTimeOrNone(const Json& map, const char* key) {
    const Json* value = find(map, key);
    // Returning here keeps a missing time as none; an empty text passed to the parser is a
    // different case.
    if (!value) return std::nullopt;
    return tryParseUtcTimestamp(textForm(*value));
}

QDateTime isoTime(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return nowUtc();
    if (!value->is_string()) wrongKind(key, "a time text");
    const QString text = fromJsonString(*value);
    if (auto parsed = tryParseServiceTimestamp(text)) return *parsed;
    // The cut to 64 UTF-16 units keeps a long answer from filling the error message.
    throw TimestampFormatError("Invalid date format: " + text.left(64).toStdString());
}

std::optional<QDateTime> isoTimeOrNone(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongKind(key, "a time text");
    return tryParseServiceTimestamp(fromJsonString(*value));
}

// Copies and checks in one pass. ASCII takes one byte per UTF-16 unit, so the buffer has the right
// size from the start. The first unit from 0x80 up drops the partial copy and converts the whole
// text again, so "abcé" costs both passes.
std::string utf8(const QString& text) {
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    std::string ascii(static_cast<std::size_t>(size), '\0');
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x80) return text.toStdString();
        ascii[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return ascii;
}

Json objectWithRoom(std::size_t keys) {
    Json object = Json::object();
    // Compiles only while Json's object type has a reserve method, which the library's default
    // std::map lacks. The number is a hint, and more keys still fit.
    object.get_ref<Json::object_t&>().reserve(keys);
    return object;
}

namespace {

// "2024-05-01T10:00:00.000Z" for years 1 to 9999, written digit by digit (the
// formatted QDateTime::toString is the slowest step of reading a long list);
// none for the others.
std::optional<std::string> isoDigits(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    // An invalid time also ends here, since its date is invalid. The year limits guarantee exactly
    // four digits, on which the fixed length below depends.
    if (!date.isValid() || !clock.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(), date.day(),
                  clock.hour(), clock.minute(), clock.second(), clock.msec());
    // The length is 10 for the date, 1 for T, 8 for the clock, 4 for the fraction and 1 for Z,
    // which makes 24 without the closing null.
    return std::string(text, 24);
}

}  // namespace

QString isoText(const QDateTime& time) {
    if (const std::optional<std::string> digits = isoDigits(time)) return QString::fromLatin1(digits->data(), 24);
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

Json isoJson(const QDateTime& time) {
    // Moves the digits straight into the JSON value; only times that isoDigits declines go through
    // a QString.
    if (std::optional<std::string> digits = isoDigits(time)) return Json(std::move(*digits));
    return jsonText(isoText(time));
}

// None becomes JSON null, so a caller that wants the key left out must test the optional itself.
Json isoJsonOrNull(const std::optional<QDateTime>& time) { return time ? isoJson(*time) : Json(); }

}  // namespace nimbara::fields

namespace nimbara {

std::optional<QDateTime> tryParseServerTimestamp(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // Built once and kept, as compiling a pattern for each message would be wasteful. It needs at
    // least seven digits to match: ".1234567Z" becomes ".123456Z", while ".123456Z" stays as it
    // is.
    static const QRegularExpression longFraction(QStringLiteral("\\.([0-9]{6})[0-9]+"));
    QString cut = text;
    cut.replace(longFraction, QStringLiteral(".\\1"));
    return tryParseServiceTimestamp(cut);
}

}  // namespace nimbara
