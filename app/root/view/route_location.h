#pragma once

#include <QString>
#include <QUrlQuery>

namespace nimbara {

// A location of the router, as given to go or push: a path and an optional query
// ("/register?from=purchase"). The guard and the route match read the same decoded
// path, without query or fragment.
struct RouteLocation {
    QString location;  // as given
    QString path;      // decoded; empty when the location is not a path
    QUrlQuery query;

    static RouteLocation parse(const QString& location);

    // The query parameter's decoded value (the first, when repeated); empty when absent.
    QString parameter(const QString& name) const;
    // True only when the parameter equals `expected` exactly (letter case included).
    bool parameterIs(const QString& name, const QString& expected) const;
};

}  // namespace nimbara
