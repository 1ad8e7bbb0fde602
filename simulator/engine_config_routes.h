#pragma once

namespace nimbara::sim {

class Simulator;

// POST /member: the member's engine configuration from generateEngineConfig(),
// shaped by sim.state<EngineConfigOptions>(); its rule sets point at this
// simulator's GET /rules/<name>. Control: POST /_sim/engine-config with any of
// {"nodes", "countries", "broken", "node_server", "node_port"}.
void registerEngineConfigRoutes(Simulator& simulator);

}  // namespace nimbara::sim
