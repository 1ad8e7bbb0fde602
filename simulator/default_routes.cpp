#include "simulator/demo_routes.h"
#include "simulator/simulator.h"

namespace nimbara::sim {

// Each endpoint group adds its registration here.
void registerDefaultRoutes(Simulator& simulator) { registerDemoRoutes(simulator); }

}  // namespace nimbara::sim
