#pragma once

#include "simulator/sim_response.h"

#include <functional>
#include <vector>

namespace nimbara::sim {

class Simulator;

// Method + path pattern to handler. A pattern is a path whose segments are literal
// or "{name}", which matches one non-empty segment (given to the handler decoded in
// SimRequest::params). "%2F" inside a segment stays inside that segment.
class SimRouter {
public:
    using Handler = std::function<SimResponse(const SimRequest&, Simulator&)>;

    // A later registration for the same method and pattern replaces the earlier one.
    void add(const QString& method, const QString& pattern, Handler handler);

    // The handler for the request's method and path, its parameters filled in; null
    // when none. `pathKnown` tells whether some other method serves the path.
    const Handler* find(const QString& method, const QString& path, QMap<QString, QString>& params,
                        bool& pathKnown) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace nimbara::sim
