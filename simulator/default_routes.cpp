#include "simulator/demo_routes.h"
#include "simulator/discovery_sources.h"
#include "simulator/simulator.h"

namespace nimbara::sim {

// Each endpoint group adds its registration here.
void registerDefaultRoutes(Simulator& simulator) {
    registerDemoRoutes(simulator);
    registerDiscoverySources(simulator);
}

}  // namespace nimbara::sim
