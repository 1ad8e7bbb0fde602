/*
 * Plays the hosts that endpoint discovery asks, all from one `DiscoverySources` state. The raw
 * host, the CDN form and the mirrors each rewrite their request path to the same file route and
 * look it up in `files`, so one stored file shows up under all of them. Key requests go through
 * `keyResponse`, with the answer kind taken from the label or from the API's own setting. The
 * handlers read the state on each request, so a test can change it after registration.
 */
#include "simulator/discovery_sources.h"

#include "simulator/simulator.h"

#include <QUrl>

namespace nimbara::sim {

namespace {

// The mirror form needs the depth: "https:", an empty segment, host, "raw" and the five segments
// of the default seed list already make nine below "/mirror1".
constexpr int kMaxDepth = 16;
constexpr int kMirrors = 5;

SimResponse notFound() { return SimResponse::envelope(404, QStringLiteral("Not Found"), std::nullopt, 404); }

// Serves every path below `prefix` (the router matches whole segment counts).
void routeBelow(Simulator& simulator, const QString& prefix, const SimRouter::Handler& handler) {
    // Registers "/raw/{s1}", "/raw/{s1}/{s2}" and so on with one handler. The handlers given here
    // work from `request.path`, so the parameter names only have to differ.
    QString pattern = prefix;
    for (int depth = 1; depth <= kMaxDepth; ++depth) {
        pattern += QStringLiteral("/{s%1}").arg(depth);
        simulator.route(QStringLiteral("GET"), pattern, handler);
    }
}

// `fileRoute` must begin with a slash, like the keys of `files`.
SimResponse serveFile(const DiscoverySources& state, const QString& fileRoute) {
    const auto found = state.files.find(fileRoute);
    if (found == state.files.end()) return notFound();
    return SimResponse::raw(200, "text/plain; charset=utf-8", found->second);
}

}  // namespace

QString DiscoverySources::defaultSeedListPath(const QString& org) {
    return u'/' + org + QStringLiteral("/assets/master/api/endpoint.txt");
}

SimResponse DiscoverySources::keyResponse(KeyAnswer answer) const {
    Json data = Json::object();
    data["id"] = keyId.toStdString();
    data["key"] = publicKey.toStdString();
    switch (answer) {
        case KeyAnswer::trusted: return SimResponse::envelope(0, QStringLiteral("success"), data);
        case KeyAnswer::wrongKey:
            // Only the key is replaced; the id stays the trusted one, so a client that compares
            // ids alone would be fooled.
            data["key"] = "AAAAC3NzaC1lZDI1NTE5AAAAIMiswrongkeywrongkeywrongkey";
            return SimResponse::envelope(0, QStringLiteral("success"), data);
        case KeyAnswer::errorCode: return SimResponse::envelope(1, QStringLiteral("key unavailable"), data);
        case KeyAnswer::notJson:
            return SimResponse::raw(200, "text/html", "<html><body>Welcome to the captive portal</body></html>");
        // Leaves the switch for the 404 below.
        case KeyAnswer::absent: break;
    }
    return notFound();
}

void registerDiscoverySources(Simulator& simulator) {
    simulator.route(QStringLiteral("GET"), discovery_urls::kTracePath, [](const SimRequest&, Simulator& sim) {
        return SimResponse::raw(200, "text/plain", sim.state<DiscoverySources>().traceBody);
    });

    simulator.route(QStringLiteral("GET"), discovery_urls::kShortLinkPath, [](const SimRequest&, Simulator& sim) {
        const DiscoverySources& state = sim.state<DiscoverySources>();
        SimResponse response = SimResponse::raw(state.shortLinkStatus, "text/html", "<a>moved</a>");
        // The default target is built from the simulator's own address on each request, so it
        // holds whatever port is in use.
        const QString target =
            state.shortLinkTarget.value_or(discovery_urls::rawHost(sim) + DiscoverySources::defaultSeedListPath());
        // An empty target that was set on purpose gives the redirect status with no place to go.
        if (!target.isEmpty()) response.headers.append({"Location", target.toUtf8()});
        return response;
    });

    routeBelow(simulator, QStringLiteral("/raw"), [](const SimRequest& request, Simulator& sim) {
        return serveFile(sim.state<DiscoverySources>(), request.path.mid(QStringLiteral("/raw").size()));
    });

    // "/jsdelivr/gh/<org>/<repo>@<branch>/<file...>" is the raw file "/<org>/<repo>/<branch>/<file...>".
    routeBelow(simulator, QStringLiteral("/jsdelivr/gh"), [](const SimRequest& request, Simulator& sim) {
        // "/jsdelivr/gh/nimbara/assets@master/api/endpoint.txt" splits into nimbara,
        // assets@master, api, endpoint.txt and ends as "/nimbara/assets/master/api/endpoint.txt".
        QStringList segments = request.path.mid(QStringLiteral("/jsdelivr/gh/").size()).split(u'/');
        // Organisation, repository with branch, and at least one file segment; this also makes
        // index 1 valid below.
        if (segments.size() < 3) return notFound();
        const qsizetype at = segments[1].indexOf(u'@');
        // Refuses a missing "@" as well as an empty repository name before it.
        if (at <= 0) return notFound();
        // Taken before the next line cuts the branch off the segment.
        const QString branch = segments[1].mid(at + 1);
        segments[1] = segments[1].left(at);
        segments.insert(2, branch);
        return serveFile(sim.state<DiscoverySources>(), u'/' + segments.join(u'/'));
    });

    // "/mirror<k>/<raw-file URL>": the raw file, when the URL is this simulator's.
    for (int k = 1; k <= kMirrors; ++k) {
        const QString prefix = QStringLiteral("/mirror%1").arg(k);
        // `prefix` is captured by value because the handler outlives this turn of the loop.
        routeBelow(simulator, prefix, [prefix](const SimRequest& request, Simulator& sim) {
            const QString wrapped = request.path.mid(prefix.size() + 1);
            // With its closing slash, a path that merely starts like "/raw" does not match.
            const QString raw = discovery_urls::rawHost(sim) + u'/';
            if (!wrapped.startsWith(raw)) return notFound();
            // Steps back by one so the slash stays as the start of the file route.
            return serveFile(sim.state<DiscoverySources>(), wrapped.mid(raw.size() - 1));
        });
    }

    simulator.route(QStringLiteral("GET"), QStringLiteral("/ep/{label}/v1/ed25519.pub"),
                    [](const SimRequest& request, Simulator& sim) {
                        const DiscoverySources& state = sim.state<DiscoverySources>();
                        const auto found = state.endpoints.find(request.params.value(QStringLiteral("label")));
                        if (found == state.endpoints.end()) return notFound();
                        return state.keyResponse(found->second);
                    });

    // A candidate that discovery can settle on serves the whole API below its URL,
    // from the same state as "/v1".
    simulator.addPathAlias([](const QString& path, Simulator& sim) -> std::optional<QString> {
        // "/ep/a/v1/member" gives the label "a" and the rest "/v1/member", which is returned as
        // the path to serve. Each nothing below leaves the path as it came.
        static const QString prefix = QStringLiteral("/ep/");
        if (!path.startsWith(prefix)) return std::nullopt;
        const qsizetype labelEnd = path.indexOf(u'/', prefix.size());
        if (labelEnd < 0) return std::nullopt;
        const QString label = path.mid(prefix.size(), labelEnd - prefix.size());
        const QString rest = path.mid(labelEnd);
        const QString api = QString::fromLatin1(Simulator::kApiPrefix);
        if (!rest.startsWith(api + u'/')) return std::nullopt;
        const DiscoverySources& state = sim.state<DiscoverySources>();
        const auto found = state.endpoints.find(label);
        // A label with any other key answer keeps its key route but does not serve the API.
        if (found == state.endpoints.end() || found->second != DiscoverySources::KeyAnswer::trusted) return std::nullopt;
        return rest;
    });

    // Has its own setting, so the API can answer a wrong key while the candidates answer the right
    // one, or the reverse.
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/ed25519.pub"), [](const SimRequest&, Simulator& sim) {
        const DiscoverySources& state = sim.state<DiscoverySources>();
        return state.keyResponse(state.apiKeyAnswer);
    });
}

namespace discovery_urls {

QString trace(const Simulator& simulator) { return simulator.baseUrl() + kTracePath; }
QString shortLink(const Simulator& simulator) { return simulator.baseUrl() + kShortLinkPath; }
QString rawHost(const Simulator& simulator) { return simulator.baseUrl() + QStringLiteral("/raw"); }
QString jsDelivr(const Simulator& simulator) { return simulator.baseUrl() + QStringLiteral("/jsdelivr"); }
QString mirror(const Simulator& simulator, int k) { return simulator.baseUrl() + QStringLiteral("/mirror%1").arg(k); }
// "{label}" stays in the text for the user of the template to fill in.
QString seedUrlTemplate(const Simulator& simulator) { return simulator.baseUrl() + QStringLiteral("/ep/{label}/v1"); }

QString rawPath(const QString& fileRoute) { return QStringLiteral("/raw") + fileRoute; }

QString jsDelivrPath(const QString& org, const QString& repo, const QString& branch, const QString& file) {
    // One call with four arguments fills all places at once, so a "%1" inside a value is not taken
    // for a place.
    return QStringLiteral("/jsdelivr/gh/%1/%2@%3/%4").arg(org, repo, branch, file);
}

// `fileRoute` brings its own leading slash; the result is "/mirror2/", the full raw URL, then the
// route.
QString mirrorPath(const Simulator& simulator, int k, const QString& fileRoute) {
    return QStringLiteral("/mirror%1/").arg(k) + rawHost(simulator) + fileRoute;
}

QString keyPath(const QString& label) { return QStringLiteral("/ep/%1/v1/ed25519.pub").arg(label); }

}  // namespace discovery_urls

}  // namespace nimbara::sim
