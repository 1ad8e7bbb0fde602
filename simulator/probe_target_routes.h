#pragma once

namespace nimbara::sim {

class Simulator;

// The child process's control of the probe targets:
//   POST /_sim/probe-targets {"targets": [{"behaviour": "accept" | "refuse" | "never" |
//        "silent" | "delayed" | "wrong-certificate", "tls": bool (true), "delay_ms": n}],
//        "point_nodes": bool (true)}
//     makes the targets and answers {"ok": true, "ports": [..]}; with "point_nodes" the
//     engine configuration's nodes point at them in turn.
//   POST /_sim/probe-targets/clear: closes them; the nodes point at "node_server" again.
void registerProbeTargetRoutes(Simulator& simulator);

}  // namespace nimbara::sim
