/*
 * Each typed reader looks its key up through find, which turns an absent key, a null value and a
 * message that is not an object into the same nullptr. Required readers answer that nullptr with a
 * throw from wrong, optional ones with a fallback or an empty result. A present value of the wrong
 * type throws in both kinds.
 */
#include "platform/netext/daemon/request_fields.h"

#include <climits>
#include <string>

namespace nimbara::netext {

void RequestFields::wrong(const char* key, const char* what) {
    throw MalformedRequest(std::string("\"") + key + "\" must be " + what);
}

const RequestFields::Json* RequestFields::find(const char* key) const {
    if (!m_.is_object()) return nullptr;
    const auto it = m_.find(key);
    return it == m_.end() || it->is_null() ? nullptr : &*it;
}

QString RequestFields::text(const char* key) const {
    const auto value = optionalText(key);
    if (!value) wrong(key, "a text");
    return *value;
}

std::optional<QString> RequestFields::optionalText(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrong(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

bool RequestFields::flag(const char* key) const {
    const Json* v = find(key);
    if (!v || !v->is_boolean()) wrong(key, "true or false");
    return v->get<bool>();
}

bool RequestFields::optionalFlag(const char* key, bool fallback) const {
    // A present value that is not a boolean still throws; it never falls back.
    return find(key) ? flag(key) : fallback;
}

qint64 RequestFields::integer(const char* key) const {
    const Json* v = find(key);
    // Conversion to qint64 is unchecked, so 9223372036854775808 would come out negative without
    // the upper bound. A number written 1.0 is stored as floating point and refused.
    if (!v || !v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        wrong(key, "an integer");
    return v->get<qint64>();
}

int RequestFields::optionalInt(const char* key, int fallback) const {
    if (!find(key)) return fallback;
    const qint64 value = integer(key);
    // Checked before narrowing, so 2147483648 throws instead of wrapping.
    if (value < INT_MIN || value > INT_MAX) wrong(key, "a smaller integer");
    return int(value);
}

// The pointer refers into the message and is valid only while that lives unchanged.
const RequestFields::Json* RequestFields::optionalObject(const char* key) const {
    const Json* v = find(key);
    if (v && !v->is_object()) wrong(key, "an object");
    return v;
}

const RequestFields::Json& RequestFields::object(const char* key) const {
    const Json* v = optionalObject(key);
    if (!v) wrong(key, "an object");
    return *v;
}

std::vector<QString> RequestFields::optionalTexts(const char* key) const {
    std::vector<QString> out;
    const Json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) wrong(key, "a list of texts");
    for (const Json& item : *v) {
        // A single null or non-text item refuses the whole list.
        if (!item.is_string()) wrong(key, "a list of texts");
        out.push_back(QString::fromStdString(item.get_ref<const std::string&>()));
    }
    return out;
}

}  // namespace nimbara::netext
