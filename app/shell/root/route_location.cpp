#include "app/shell/root/route_location.h"

#include <QUrl>

namespace nimbara {

RouteLocation RouteLocation::parse(const QString& location) {
    RouteLocation parsed;
    parsed.location = location;
    const QUrl url(location, QUrl::StrictMode);
    // Only a bare absolute path (with query) is a location; "https://...", "//host/x",
    // "dashboard" and undecodable text match no route.
    if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty()) return parsed;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/')) return parsed;
    parsed.path = path;
    parsed.query = QUrlQuery(url);
    return parsed;
}

QString RouteLocation::parameter(const QString& name) const {
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool RouteLocation::parameterIs(const QString& name, const QString& expected) const {
    return query.hasQueryItem(name) && parameter(name) == expected;
}

}  // namespace nimbara
