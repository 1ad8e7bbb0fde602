#include "app/root/view/route_location.h"

#include <QUrl>

namespace nimbara {

RouteLocation RouteLocation::parse(const QString& location) {
    RouteLocation parsed;
    parsed.location = location;
    // The path alone decides the route: a query that does not decode only leaves its
    // parameters reading as not the expected value; the page still opens.
    qsizetype pathEnd = 0;
    while (pathEnd < location.size() && location[pathEnd] != u'?' && location[pathEnd] != u'#') ++pathEnd;
    const QUrl url(location.left(pathEnd), QUrl::StrictMode);
    // Only a bare absolute path (with query) is a location; "https://...", "//host/x",
    // "dashboard" and an undecodable path match no route.
    if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty()) return parsed;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/')) return parsed;
    parsed.path = path;
    if (pathEnd < location.size() && location[pathEnd] == u'?') {
        const qsizetype fragment = location.indexOf(u'#', pathEnd);
        parsed.query.setQuery(location.mid(pathEnd + 1, fragment < 0 ? -1 : fragment - pathEnd - 1));
    }
    return parsed;
}

QString RouteLocation::parameter(const QString& name) const {
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool RouteLocation::parameterIs(const QString& name, const QString& expected) const {
    return query.hasQueryItem(name) && parameter(name) == expected;
}

}  // namespace nimbara
