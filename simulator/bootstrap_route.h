#pragma once

#include "simulator/sim_response.h"

#include <QString>

#include <map>
#include <set>

namespace nimbara::sim {

class Simulator;

// POST /v1/bootstrap: several start-up requests answered in one exchange. The body
// names the sections wanted ({"sections": [...], "product": {}}); each section the
// simulator knows is answered by its routing table as the single request would
// have been (same headers, so the same session), without counting a hit:
//
//   "ed25519_pub"     GET  /v1/ed25519.pub
//   "user"            POST /v1/user
//   "member"          GET  /v1/member
//   "bonus"           GET  /v1/bonus
//   "notices_unread"  GET  /v1/notices/unread-count
//   "product"         POST /v1/public/product   (body {})
//   "server"          GET  /v1/public/server
//
// The answer is {"code": 0, "message": "success", "data": {"sections": {<name>:
// {"status": <HTTP status>, "body": <JSON body>}}}}. Tests shape it through
// sim.state<BootstrapRoute>(); a slow, silent or broken route is a
// Simulator::script on POST /v1/bootstrap.
struct BootstrapRoute {
    enum class Mode {
        serve,            // the sections as above
        absent,           // 404, as an endpoint without the route answers
        withoutSections,  // code 0 whose data has no "sections"
    };
    Mode mode = Mode::serve;
    // Sections answered with this instead of the routing table's answer (a wrong
    // key, a 401 member, ...).
    std::map<QString, SimResponse> sectionOverrides;
    // Sections left out of the answer although asked.
    std::set<QString> omitted;

    static inline const QString kPath = QStringLiteral("/v1/bootstrap");
};

// Registers the handler; the default routes include it.
void registerBootstrapRoute(Simulator& simulator);

}  // namespace nimbara::sim
