#pragma once

#include <QString>

#include <optional>

namespace nimbara {

// A request path built from literal parts and parameters. Each parameter becomes
// exactly one percent-encoded path segment ("a/b" is sent as "a%2Fb"), so service
// data can never change which resource is addressed. An empty parameter, "." or
// ".." makes the path invalid; the request routine then answers locally without
// sending anything.
class ApiPath {
public:
    explicit ApiPath(QString literal);

    // Appends "/" and the encoded parameter.
    ApiPath& param(const QString& value);
    // Appends literal text, e.g. "/read".
    ApiPath& literal(const QString& text);

    bool isValid() const { return valid_; }
    const QString& text() const { return text_; }

private:
    QString text_;
    bool valid_ = true;
};

// The parameter encoded as one segment, or nothing for "", "." and "..".
std::optional<QString> encodePathSegment(const QString& value);

}  // namespace nimbara
