#pragma once

#include "simulator/sim_response.h"

#include <QString>

#include <map>
#include <optional>

namespace nimbara::sim {

class Simulator;

// The sources of endpoint discovery, each under its own path prefix of the one
// simulator (in production they are different hosts):
//
//   CDN trace page      GET /cdn-cgi/trace
//   short link          GET /bitly/nimbara-seeds   -> 302 to the seed list's raw URL
//   code host, raw      GET /raw/<org>/<repo>/<branch>/<file...>
//   jsDelivr            GET /jsdelivr/gh/<org>/<repo>@<branch>/<file...>
//   proxy mirror k      GET /mirror<k>/<raw-file URL>           (k = 1..5)
//   candidate endpoint  GET /ep/<label>/v1/ed25519.pub         (seed URL template)
//   the API itself      GET /v1/ed25519.pub
//
// Tests point the build settings at these (see the URL helpers below), shape the
// answers through the state, and make any source slow, failing or absent with
// Simulator::script on its path.
struct DiscoverySources {
    enum class KeyAnswer {
        trusted,    // the trusted key record
        wrongKey,   // code 0, the trusted id with another key
        errorCode,  // code 1, the trusted record
        notJson,    // an HTML page with status 200
        absent,     // 404
    };

    // The key record the simulator's endpoints answer; the build's default one.
    QString keyId = QStringLiteral("nimbara-api-2025");
    QString publicKey = QStringLiteral("n1T3Qb7Hk9vVx2cYp0LmWq5sRz8aEf4GuJd6oKtBiAc=");

    QByteArray traceBody = "fl=29f1\nh=127.0.0.1\nip=203.0.113.42\nts=1800000000.123\nvisit_scheme=https\n"
                           "colo=FRA\nhttp=http/1.1\nloc=DE\ntls=TLSv1.3\n";

    // Where the short link points; nothing: the default seed list's raw URL; empty:
    // a redirect without "location".
    std::optional<QString> shortLinkTarget;
    int shortLinkStatus = 302;

    // Files of the code host by path after "/raw": "/<org>/<repo>/<branch>/<file>".
    std::map<QString, QByteArray> files;

    // Candidate endpoints by label; an unlisted label is absent.
    std::map<QString, KeyAnswer> endpoints;
    // GET /v1/ed25519.pub.
    KeyAnswer apiKeyAnswer = KeyAnswer::trusted;

    static inline const QString kDefaultOrg = QStringLiteral("nimbara");
    // "/<org>/assets/master/api/endpoint.txt": the default coordinates.
    static QString defaultSeedListPath(const QString& org = kDefaultOrg);
    void setSeedList(const QByteArray& content, const QString& org = kDefaultOrg) {
        files[defaultSeedListPath(org)] = content;
    }

    // The answer of GET ".../ed25519.pub" for `answer`.
    SimResponse keyResponse(KeyAnswer answer) const;
};

// Registers the handlers; the default routes include them.
void registerDiscoverySources(Simulator& simulator);

// Addresses on a running simulator, for the build settings of a test or demo.
namespace discovery_urls {
QString trace(const Simulator& simulator);
QString shortLink(const Simulator& simulator);
QString rawHost(const Simulator& simulator);  // codeHostRawUrl
QString jsDelivr(const Simulator& simulator);
QString mirror(const Simulator& simulator, int k);  // k = 1..5
QString seedUrlTemplate(const Simulator& simulator);
// Wire paths, for Simulator::script and hits.
QString rawPath(const QString& fileRoute);        // "/raw" + file route
QString jsDelivrPath(const QString& org, const QString& repo, const QString& branch, const QString& file);
QString mirrorPath(const Simulator& simulator, int k, const QString& fileRoute);
QString keyPath(const QString& label);            // "/ep/<label>/v1/ed25519.pub"
inline const QString kTracePath = QStringLiteral("/cdn-cgi/trace");
inline const QString kShortLinkPath = QStringLiteral("/bitly/nimbara-seeds");
}  // namespace discovery_urls

}  // namespace nimbara::sim
