// Scenes set pages up without the root view; their bells, sheets and settings
// entries come from the same plug-ins the root fills.
#include "app/root/view/app_root.h"

namespace {

[[maybe_unused]] const bool kPagePluginsInstalled = [] {
    nimbara::AppRoot::installPagePlugins();
    return true;
}();

}  // namespace
