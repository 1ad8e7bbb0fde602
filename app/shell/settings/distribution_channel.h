#pragma once

namespace nimbara {

// The packaging App runs in: true exactly when the host answered the
// distribution-channel query with "direct"; false (the store build) until then and
// after any other answer. Written once at start-up, before any screen runs.
bool isDirectDistribution();
void setDirectDistribution(bool direct);

}  // namespace nimbara
