/*
 * Builds request paths by chained appends, with one encoder deciding which parameters are refused.
 */
#include "app/backend/transport/api_path.h"

#include <QUrl>

namespace nimbara {

std::optional<QString> encodePathSegment(const QString& value) {
    // Percent-encoding leaves dots unchanged, so "." and ".." would still act as path steps.
    if (value.isEmpty() || value == QStringLiteral(".") || value == QStringLiteral("..")) return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

ApiPath::ApiPath(QString literal) : text_(std::move(literal)) {}

ApiPath& ApiPath::param(const QString& value) {
    const auto segment = encodePathSegment(value);
    if (!segment) {
        // No later call sets this back, and text_ lacks the refused segment.
        valid_ = false;
        return *this;
    }
    text_ += u'/' + *segment;
    return *this;
}

ApiPath& ApiPath::literal(const QString& text) {
    text_ += text;
    return *this;
}

}  // namespace nimbara
