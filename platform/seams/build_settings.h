#pragma once

#include <QString>
#include <QStringList>

namespace nimbara {

// The build-time settings, filled from the generated defaults. Tests and the demo
// change them in-process before the parts that read them are created.
struct BuildSettings {
    QString apiEndpointOverride;  // HTTPS; "/v1" is appended; empty: discover
    QString initialEndpoint;      // HTTPS, ending in "/v1"; used during the first launches
    QString roomId;
    // The key record a candidate endpoint's GET "/ed25519.pub" must answer.
    QString trustedKeyId;
    QString trustedPublicKey;
    QStringList fallbackSeeds;  // three, in priority order
    QString topLevelDomain;
    QString seedUrlTemplate;  // endpoint URL of a seed: "{label}" and "{tld}" are replaced
    QString traceUrl;         // the CDN's trace page
    QString shortLinkUrl;     // redirects to the seed list on the code host
    QString codeHostRawUrl;   // raw-content host of the code host, optionally with a path prefix
    QString codeHostOrg;      // organisation of the seed list on the code host
    QString jsDelivrUrl;      // jsDelivr host mirroring the code host
    QStringList proxyMirrors; // five proxy mirrors of the code host's raw files
    QString dnsCheckHost;     // public host of the DNS reachability check
    QString supportAddress;
    QString webSite;
    QString cardProviderUrl;
    QString nodeDomain;        // a zone code in lower case, ".", this: a server's host
    int probePort = 443;       // where the server-list latency test connects
    QString extraCaFile;       // trusted for loopback hosts only; empty in release builds
    qint64 maxAnswerBytes = 0; // largest API answer body read; a larger one is a bad answer
    QString versionText;
    QString whatsAppShareHost;  // host of the messengers' share links, without scheme
    QString telegramShareHost;

    static BuildSettings defaults();
    static BuildSettings& current();
};

}  // namespace nimbara
