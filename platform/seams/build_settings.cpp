#include "platform/seams/build_settings.h"

#include "nimbara/build_settings_defaults.h"

namespace nimbara {

namespace {
QStringList splitList(const char* text) {
    return QString::fromUtf8(text).split(u';', Qt::SkipEmptyParts);
}
}  // namespace

BuildSettings BuildSettings::defaults() {
    BuildSettings s;
    s.apiEndpointOverride = QStringLiteral(NIMBARA_DEFAULT_API_ENDPOINT_OVERRIDE);
    s.initialEndpoint = QStringLiteral(NIMBARA_DEFAULT_INITIAL_ENDPOINT);
    s.roomId = QStringLiteral(NIMBARA_DEFAULT_ROOM_ID);
    s.trustedKeyRecord = QStringLiteral(NIMBARA_DEFAULT_TRUSTED_KEY_RECORD);
    s.fallbackSeeds = splitList(NIMBARA_DEFAULT_FALLBACK_SEEDS);
    s.topLevelDomain = QStringLiteral(NIMBARA_DEFAULT_TOP_LEVEL_DOMAIN);
    s.seedUrlTemplate = QStringLiteral(NIMBARA_DEFAULT_SEED_URL_TEMPLATE);
    s.traceUrl = QStringLiteral(NIMBARA_DEFAULT_TRACE_URL);
    s.shortLinkUrl = QStringLiteral(NIMBARA_DEFAULT_SHORT_LINK_URL);
    s.codeHostUrl = QStringLiteral(NIMBARA_DEFAULT_CODE_HOST_URL);
    s.cdnMirrorUrl = QStringLiteral(NIMBARA_DEFAULT_CDN_MIRROR_URL);
    s.proxyMirrors = splitList(NIMBARA_DEFAULT_PROXY_MIRRORS);
    s.dnsCheckHost = QStringLiteral(NIMBARA_DEFAULT_DNS_CHECK_HOST);
    s.supportAddress = QStringLiteral(NIMBARA_DEFAULT_SUPPORT_ADDRESS);
    s.webSite = QStringLiteral(NIMBARA_DEFAULT_WEB_SITE);
    s.cardProviderUrl = QStringLiteral(NIMBARA_DEFAULT_CARD_PROVIDER_URL);
    s.nodeDomain = QStringLiteral(NIMBARA_DEFAULT_NODE_DOMAIN);
    s.extraCaFile = QStringLiteral(NIMBARA_DEFAULT_EXTRA_CA_FILE);
    s.versionText = QStringLiteral(NIMBARA_VERSION_TEXT);
    return s;
}

BuildSettings& BuildSettings::current() {
    static BuildSettings settings = defaults();
    return settings;
}

}  // namespace nimbara
