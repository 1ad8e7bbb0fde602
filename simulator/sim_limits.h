#pragma once

#include <QtGlobal>

namespace nimbara::sim {

// What keeps the simulator alive under a misbehaving client: time-outs on real time
// (not the tests' manual clock), a connection cap and bounded records.
struct SimLimits {
    int idleTimeoutMs = 60'000;    // a kept-alive connection with no request in progress is closed
    int handshakeTimeoutMs = 10'000;  // from the accept to the end of the TLS handshake: else dropped
    int headerTimeoutMs = 10'000;  // from the handshake or the first byte of a request to its last: else 408
    int maxConnections = 512;      // connections beyond it are closed at once
    qsizetype maxCapturedBodyBytes = 1 << 20;  // a captured request keeps at most this much of its body
    int maxCapturedRequests = 10'000;          // the oldest captured requests go first
};

}  // namespace nimbara::sim
