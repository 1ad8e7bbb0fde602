/*
 * Looks up the build's DNS check host through the DnsLookup plugin, passing its task on unchanged.
 */
#include "app/backend/discovery/internet_reachability.h"

#include "platform/seams/build_settings.h"
#include "platform/seams/dns_lookup.h"
#include "platform/seams/plugin_registry.h"

namespace nimbara {

QCoro::Task<QList<QHostAddress>> probeInternetReachability() {
    return plugin<DnsLookup>().lookup(BuildSettings::current().dnsCheckHost);
}

}  // namespace nimbara
