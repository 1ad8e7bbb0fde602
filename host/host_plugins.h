#pragma once

namespace nimbara {

// Registers the host's platform services with the plugin registry, in the host's order.
void registerHostPlugins();

}  // namespace nimbara
