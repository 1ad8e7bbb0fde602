#pragma once

#include "app/shell/settings/distribution_channel.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class Engine;

// Asks the host for its packaging on the core channel; "appstore" on a null answer or
// any failure. Never throws.
QCoro::Task<QString> queryDistributionChannel(Engine& engine);

// App's entry point: the start-up steps in their fixed order, ending with the root view
// handed to the engine. The stored session is restored once the first frame is out.
QCoro::Task<> appMain(Engine& engine);

// Completes once appMain's session restore has run (at once when appMain has not run,
// or has restored it already). The account holder is made after this.
QCoro::Task<> storedSessionRestored();

}  // namespace nimbara
