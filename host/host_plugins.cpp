/*
 * Fills the plugin registry with the platform services; DialogShareSheet looks up the UrlLauncher
 * only when a button is clicked, so it can be registered first.
 */
#include "host/host_plugins.h"

#include "host/dialog_share_sheet.h"

#include "platform/seams/connectivity.h"
#include "platform/seams/device_identity.h"
#include "platform/seams/gallery_saver.h"
#include "platform/seams/package_info.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/share_sheet.h"
#include "platform/seams/url_launcher.h"

namespace nimbara {

void registerHostPlugins() {
    registerPlugin(Connectivity::createDefault());
    registerPlugin(DeviceIdentity::createDefault());
    registerPlugin(GallerySaver::createDefault());
    registerPlugin(PackageInfo::createDefault());
    // The type is spelled out because make_shared gives a DialogShareSheet pointer, while the seam
    // is ShareSheet.
    registerPlugin<ShareSheet>(std::make_shared<DialogShareSheet>());
    // The preference store is the process's Preferences file, opened by App itself.
    registerPlugin(UrlLauncher::createDefault());
}

}  // namespace nimbara
