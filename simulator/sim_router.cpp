/*
 * Keeps a list of routes and finds the handler for a method and path. Patterns and paths are cut
 * into segments and compared one by one, and a segment in braces captures its value.
 */
#include "simulator/sim_router.h"

#include <QUrl>

namespace nimbara::sim {

namespace {
// Empty parts are skipped, so "/a//b/" equals "/a/b".
QStringList splitPath(const QString& path) { return path.split(u'/', Qt::SkipEmptyParts); }

bool matches(const QStringList& pattern, const QStringList& segments, QMap<QString, QString>& params) {
    if (pattern.size() != segments.size()) return false;
    QMap<QString, QString> found;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Decoded after splitting, so "a%2Fb" stays one segment and yields "a/b".
        const QString decoded = QUrl::fromPercentEncoding(segments[i].toUtf8());
        const QString& part = pattern[i];
        if (part.startsWith(u'{') && part.endsWith(u'}')) {
            if (decoded.isEmpty()) return false;
            found.insert(part.mid(1, part.size() - 2), decoded);
        } else if (part != decoded) {
            return false;
        }
    }
    // Written only on a full match.
    params = found;
    return true;
}
}  // namespace

void SimRouter::add(const QString& method, const QString& pattern, Handler handler) {
    const QString upper = method.toUpper();
    const QStringList segments = splitPath(pattern);
    for (auto& route : routes_) {
        // Adding the same route again swaps its handler and keeps its place in the order.
        if (route.method == upper && route.segments == segments) {
            route.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back(Route{upper, segments, std::move(handler)});
}

const SimRouter::Handler* SimRouter::find(const QString& method, const QString& path, QMap<QString, QString>& params,
                                          bool& pathKnown) const {
    pathKnown = false;
    const QStringList segments = splitPath(path);
    for (const auto& route : routes_) {
        QMap<QString, QString> candidate;
        if (!matches(route.segments, segments, candidate)) continue;
        // Stays true when only the method differs, so the caller can tell that from an unknown
        // path.
        pathKnown = true;
        // The first match in order wins, and `method` must already be upper case.
        if (route.method == method) {
            params = candidate;
            return &route.handler;
        }
    }
    return nullptr;
}

}  // namespace nimbara::sim
