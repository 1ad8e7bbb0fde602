#pragma once

namespace nimbara::sim {

class Simulator;

// GET /member and POST /member with a bearer token, enough for the transport's own
// tests and benchmark. A token beginning with "expired" is refused with 401.
void registerDemoRoutes(Simulator& simulator);

}  // namespace nimbara::sim
