/*
 * Gathers the generated default macros into a BuildSettings value. defaults() builds a fresh value
 * on every call, while current() hands out one shared, changeable instance that starts from it. A
 * change made through current() is seen by later readers of that instance but does not affect what
 * defaults() returns.
 */
#include "platform/seams/build_settings.h"

#include "nimbara/build_settings_defaults.h"

namespace nimbara {

namespace {
// A list arrives as one text with its entries separated by semicolons. Order is kept and empty
// pieces are dropped, so "a;;b;" gives two entries; spaces around an entry stay.
QStringList splitList(const char* text) {
    return QString::fromUtf8(text).split(u';', Qt::SkipEmptyParts);
}
}  // namespace

BuildSettings BuildSettings::defaults() {
    BuildSettings s;
    s.apiEndpointOverride = QStringLiteral(NIMBARA_DEFAULT_API_ENDPOINT_OVERRIDE);
    s.initialEndpoint = QStringLiteral(NIMBARA_DEFAULT_INITIAL_ENDPOINT);
    s.roomId = QStringLiteral(NIMBARA_DEFAULT_ROOM_ID);
    s.trustedKeyId = QStringLiteral(NIMBARA_DEFAULT_TRUSTED_KEY_ID);
    s.trustedPublicKey = QStringLiteral(NIMBARA_DEFAULT_TRUSTED_PUBLIC_KEY);
    s.fallbackSeeds = splitList(NIMBARA_DEFAULT_FALLBACK_SEEDS);
    s.topLevelDomain = QStringLiteral(NIMBARA_DEFAULT_TOP_LEVEL_DOMAIN);
    s.seedUrlTemplate = QStringLiteral(NIMBARA_DEFAULT_SEED_URL_TEMPLATE);
    s.traceUrl = QStringLiteral(NIMBARA_DEFAULT_TRACE_URL);
    s.shortLinkUrl = QStringLiteral(NIMBARA_DEFAULT_SHORT_LINK_URL);
    s.codeHostRawUrl = QStringLiteral(NIMBARA_DEFAULT_CODE_HOST_RAW_URL);
    s.codeHostOrg = QStringLiteral(NIMBARA_DEFAULT_CODE_HOST_ORG);
    s.jsDelivrUrl = QStringLiteral(NIMBARA_DEFAULT_JSDELIVR_URL);
    s.proxyMirrors = splitList(NIMBARA_DEFAULT_PROXY_MIRRORS);
    s.dnsCheckHost = QStringLiteral(NIMBARA_DEFAULT_DNS_CHECK_HOST);
    s.supportAddress = QStringLiteral(NIMBARA_DEFAULT_SUPPORT_ADDRESS);
    s.webSite = QStringLiteral(NIMBARA_DEFAULT_WEB_SITE);
    s.cardProviderUrl = QStringLiteral(NIMBARA_DEFAULT_CARD_PROVIDER_URL);
    s.nodeDomain = QStringLiteral(NIMBARA_DEFAULT_NODE_DOMAIN);
    // Replaces the 443 the struct declares, so that value holds only for a BuildSettings not built
    // here.
    s.probePort = NIMBARA_DEFAULT_PROBE_PORT;
    s.extraCaFile = QStringLiteral(NIMBARA_DEFAULT_EXTRA_CA_FILE);
    s.maxAnswerBytes = NIMBARA_DEFAULT_MAX_ANSWER_BYTES;
    s.versionText = QStringLiteral(NIMBARA_VERSION_TEXT);
    s.whatsAppShareHost = QStringLiteral(NIMBARA_DEFAULT_WHATSAPP_SHARE_HOST);
    s.telegramShareHost = QStringLiteral(NIMBARA_DEFAULT_TELEGRAM_SHARE_HOST);
    return s;
}

BuildSettings& BuildSettings::current() {
    // Filled on the first call. A copy taken from the reference does not follow later changes.
    static BuildSettings settings = defaults();
    return settings;
}

}  // namespace nimbara
