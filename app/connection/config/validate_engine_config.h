#pragma once

#include "app/connection/config/engine_config_document.h"

#include <QStringList>

namespace nimbara {

// The reference problems of an engine configuration, in a fixed order: malformed
// and duplicate outbounds, group problems ("empty-group:", "duplicate-member:",
// "missing-member:", "default-not-a-member:"), "missing-detour:", "cycle:", and
// "dangling:<path>-><value>" for references from route, DNS, endpoints, inbounds,
// services and NTP. Empty when every reference resolves. Never throws.
QStringList validateEngineConfig(const EngineConfigDocument::Json& document);

}  // namespace nimbara
