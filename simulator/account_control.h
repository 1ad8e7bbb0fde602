#pragma once

namespace nimbara::sim {

class Simulator;

// Control commands for the account flows of the child-process form:
//   GET  /_sim/mailbox?email=a@b.test   {"ok", "codes": [...]}: the codes "mailed"
//   POST /_sim/mailbox/clear            forgets every mailed code
//   POST /_sim/revoke                   {"token"} or {"email"} / {"username"}: ends sessions
//   POST /_sim/rate_limit               {"method", "path", "allowed", "window_ms"}; allowed < 0 lifts it
//   GET  /_sim/accounts                 {"ok", "accounts": [{"id", "email", "username", "status", "sessions"}]}
void registerAccountControl(Simulator& simulator);

}  // namespace nimbara::sim
