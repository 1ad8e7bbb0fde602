#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace nimbara::netext {

// A request field that is missing where it is required, null where a value is due, or
// of another type than the protocol gives. The daemon refuses the request and closes
// the connection that sent it.
class MalformedRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the fields of one message, each with its type checked; a wrong one throws
// MalformedRequest naming the field. "Optional" fields may be absent or null.
class RequestFields {
public:
    using Json = nlohmann::ordered_json;

    explicit RequestFields(const Json& message) : m_(message) {}

    QString text(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    bool flag(const char* key) const;
    bool optionalFlag(const char* key, bool fallback) const;
    qint64 integer(const char* key) const;
    int optionalInt(const char* key, int fallback) const;  // within the range of int
    // The object, or nullptr when the field is absent or null.
    const Json* optionalObject(const char* key) const;
    const Json& object(const char* key) const;
    // A list of texts, empty when absent or null.
    std::vector<QString> optionalTexts(const char* key) const;

private:
    const Json* find(const char* key) const;  // nullptr for absent or null
    [[noreturn]] static void wrong(const char* key, const char* what);

    const Json& m_;
};

}  // namespace nimbara::netext
