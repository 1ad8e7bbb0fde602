#pragma once

#include "simulator/sim_response.h"

#include <QString>

namespace nimbara::sim {

// The answers of the control commands under "/_sim/": {"ok": true} with `extra`'s
// keys, or {"ok": false, "error"} with the status.
SimResponse controlOk(Json extra = Json::object());
SimResponse controlError(int status, const QString& message);

}  // namespace nimbara::sim
