/*
 * Answers several start-up requests in one exchange by replaying each as an internal request. The
 * handler takes the requested names in turn, maps them to a method and path through a fixed table,
 * and collects status and body under the same name. The BootstrapRoute state can switch the route
 * off, drop sections or replace their answers. A failing section does not fail the whole: its
 * status is reported inside its own entry, and the outer answer remains a success.
 */
#include "simulator/bootstrap_route.h"

#include "simulator/simulator.h"

#include <array>

namespace nimbara::sim {

namespace {

struct SectionRoute {
    const char* name;
    const char* method;
    const char* path;  // below the API prefix
};

// The array size is written out, so adding a section means changing the 7 as well.
constexpr std::array<SectionRoute, 7> kSections{{
    {"ed25519_pub", "GET", "/ed25519.pub"},
    {"user", "POST", "/user"},
    {"member", "GET", "/member"},
    {"bonus", "GET", "/bonus"},
    {"notices_unread", "GET", "/notices/unread-count"},
    {"product", "POST", "/public/product"},
    {"server", "GET", "/public/server"},
}};

// The result points into the constant table and stays valid for the life of the program; null
// means the name is unknown.
const SectionRoute* findSection(const QString& name) {
    for (const SectionRoute& section : kSections)
        if (name == QLatin1String(section.name)) return &section;
    return nullptr;
}

// {"status", "body"} of one answer; a body that is not JSON is left out.
Json sectionOf(const SimResponse& response) {
    Json section = Json::object();
    section["status"] = response.status;
    // The last argument turns exceptions off, so an empty or non-JSON body yields a discarded
    // value, which is tested next.
    const Json body = Json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (!body.is_discarded()) section["body"] = body;
    return section;
}

SimResponse bootstrap(const SimRequest& request, Simulator& sim) {
    const BootstrapRoute& route = sim.state<BootstrapRoute>();
    // Tested before the body is looked at, so in this mode even a malformed request gets the 404
    // of a route that does not exist.
    if (route.mode == BootstrapRoute::Mode::absent)
        return SimResponse::envelope(404, QStringLiteral("Not Found"), std::nullopt, 404);

    const std::optional<Json> body = request.json();
    // The order of these tests matters: contains() must hold before the const operator[] is used,
    // which must not be called with a missing key. The mode without sections comes afterwards, so
    // it too answers a bad body with 400.
    if (!body || !body->is_object() || !body->contains("sections") || !(*body)["sections"].is_array())
        return SimResponse::envelope(400, QStringLiteral("sections must be a list"), std::nullopt, 400);
    if (route.mode == BootstrapRoute::Mode::withoutSections)
        return SimResponse::envelope(0, QStringLiteral("success"), Json::object());

    Json sections = Json::object();
    for (const Json& asked : (*body)["sections"]) {
        if (!asked.is_string()) continue;
        const QString name = QString::fromStdString(asked.get<std::string>());
        const SectionRoute* known = findSection(name);
        // Unknown and omitted names are skipped without an error, and the caller notices only that
        // the key is missing. Omission is tested before overrides, so a section listed in both is
        // left out.
        if (!known || route.omitted.count(name)) continue;
        if (const auto overridden = route.sectionOverrides.find(name); overridden != route.sectionOverrides.end()) {
            // A replacement goes through the same conversion as a real answer, but the routing
            // table is never asked.
            sections[asked.get<std::string>()] = sectionOf(overridden->second);
            continue;
        }
        // Only the headers and connection id are carried over from the outer request. Its body is
        // not passed on: POST sections get an empty JSON object, GET sections no body.
        SimRequest single;
        single.method = QString::fromLatin1(known->method);
        single.path = Simulator::api(QString::fromLatin1(known->path));
        single.target = single.path;
        single.headers = request.headers;
        single.connectionId = request.connectionId;
        if (single.method == QLatin1String("POST")) single.body = "{}";
        // Stored under the requested name, so a name asked for twice is answered twice but appears
        // once, with the later answer.
        sections[asked.get<std::string>()] = sectionOf(sim.answerInternally(std::move(single)));
    }
    Json data = Json::object();
    data["sections"] = std::move(sections);
    return SimResponse::envelope(0, QStringLiteral("success"), data);
}

}  // namespace

void registerBootstrapRoute(Simulator& simulator) {
    simulator.route(QStringLiteral("POST"), BootstrapRoute::kPath, bootstrap);
}

}  // namespace nimbara::sim
