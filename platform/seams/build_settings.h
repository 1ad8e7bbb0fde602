#pragma once

#include <QString>
#include <QStringList>

namespace nimbara {

// The build-time settings, filled from the generated defaults. Tests and the demo
// change them in-process before the parts that read them are created.
struct BuildSettings {
    QString apiEndpointOverride;
    QString initialEndpoint;
    QString roomId;
    QString trustedKeyRecord;
    QStringList fallbackSeeds;
    QString topLevelDomain;
    QString seedUrlTemplate;   // "{seed}" and "{tld}" are replaced
    QString traceUrl;
    QString shortLinkUrl;
    QString codeHostUrl;
    QString cdnMirrorUrl;
    QStringList proxyMirrors;
    QString dnsCheckHost;
    QString supportAddress;
    QString webSite;
    QString cardProviderUrl;
    QString nodeDomain;
    QString extraCaFile;       // empty in release builds
    QString versionText;

    static BuildSettings defaults();
    static BuildSettings& current();
};

}  // namespace nimbara
