#pragma once

#include "app/backend/transport/connection_state_source.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

// What the account holder does with the tunnel: it stops a running one before a
// sign-in call and has the host forget the engine configuration of an account that
// went. The connection state holder implements it; the account holder, a layer
// below the connection, is given it by the root view.
class TunnelControl : public ConnectionStateSource {
public:
    // Stops the running tunnel; completes when the host has answered.
    virtual QCoro::Task<> stopTunnel() = 0;
    // Asks the host to forget the engine configuration; not waited for.
    virtual void forgetEngineConfig() = 0;
};

}  // namespace nimbara
