#include "simulator/account_control.h"
#include "simulator/bootstrap_route.h"
#include "simulator/demo_routes.h"
#include "simulator/discovery_sources.h"
#include "simulator/engine_config_routes.h"
#include "simulator/probe_target_routes.h"
#include "simulator/rule_set_routes.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

namespace nimbara::sim {

// Each endpoint group adds its registration here.
void registerDefaultRoutes(Simulator& simulator) {
    registerDemoRoutes(simulator);
    registerDiscoverySources(simulator);
    registerServiceRoutes(simulator);  // after the demo routes: replaces their /member
    registerBootstrapRoute(simulator);
    registerEngineConfigRoutes(simulator);  // after the service routes: replaces their POST /member
    registerRuleSetRoutes(simulator);
    registerAccountControl(simulator);
    registerProbeTargetRoutes(simulator);
}

}  // namespace nimbara::sim
