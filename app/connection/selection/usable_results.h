#pragma once

#include "app/connection/probing/probe_result.h"

#include <QHash>
#include <QString>

namespace nimbara {

// Probe key -> what the latest usable probe of that key found.
using UsableResults = QHash<QString, NodeReachability>;

}  // namespace nimbara
