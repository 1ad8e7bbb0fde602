/*
 * Builds the shared slot table on first use, its slots empty.
 */
#include "app/shell/navigation/page_plugins.h"

#include <nlohmann/json.hpp>

namespace nimbara {

PagePlugins& PagePlugins::instance() {
    static PagePlugins plugins;
    return plugins;
}

}  // namespace nimbara
