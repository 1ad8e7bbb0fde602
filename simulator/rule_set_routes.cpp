/*
 * Serves made-up rule-set files whose bytes and entity tag are computed from name and revision
 * alone, so no file is stored. download() and control() share the revision numbers in
 * RuleSetState: publishing raises a number, and the next download then has new bytes and a new
 * tag. Failures take another way: they are scripted on the simulator under the download's own
 * method and path.
 */
#include "simulator/rule_set_routes.h"

#include "simulator/scripted_answer.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QCryptographicHash>

namespace nimbara::sim {

namespace {

SimResponse download(const SimRequest& request, Simulator& sim) {
    const QString name = request.params.value(QStringLiteral("name"));
    if (!name.endsWith(QLatin1String(".srs"))) return SimResponse::raw(404, "text/plain", "no such rule set\n");
    // A name that was never published is served as revision 1, so each name ending in ".srs" has a
    // file.
    const int revision = sim.state<RuleSetState>().revision(name);
    const QByteArray etag = ruleSetEtag(name, revision);
    // The header must equal the tag byte for byte, quotes included; a missing header counts as
    // empty, which no tag is, and gets the full file.
    if (request.header("if-none-match").value_or(QByteArray()) == etag) {
        SimResponse notModified;
        notModified.status = 304;
        notModified.headers.append(qMakePair(QByteArray("ETag"), etag));
        return notModified;
    }
    SimResponse ok = SimResponse::raw(200, "application/octet-stream", ruleSetBytes(name, revision));
    ok.headers.append(qMakePair(QByteArray("ETag"), etag));
    return ok;
}

SimResponse control(const SimRequest& request, Simulator& sim) {
    const auto body = request.json();
    if (!body || !body->is_object())
        return SimResponse::json(400, Json{{"ok", false}, {"error", "body must be a JSON object"}});
    // When the body has both keys, "publish" wins and "fail" is ignored.
    if (body->contains("publish")) {
        const QString name = jsonText(*body, "publish");
        sim.state<RuleSetState>().publish(name);
        // The revision is read after publishing, so the first publish of a name answers 2.
        return SimResponse::json(200, Json{{"ok", true}, {"revision", sim.state<RuleSetState>().revision(name)}});
    }
    if (body->contains("fail")) {
        if (!scriptRuleSetFailure(sim, jsonText(*body, "fail"), jsonText(*body, "kind"), body->value("times", 1)))
            return SimResponse::json(400, Json{{"ok", false}, {"error", "unknown \"kind\""}});
        return SimResponse::json(200, Json{{"ok", true}});
    }
    return SimResponse::json(400, Json{{"ok", false}, {"error", "\"publish\" or \"fail\" expected"}});
}

}  // namespace

int RuleSetState::revision(const QString& name) const {
    const auto it = revisions.find(name);
    return it == revisions.end() ? 1 : it->second;
}

// Depends on its arguments only, so repeated downloads of a revision are identical. The size is 4
// header bytes plus 8 copies of a 32-byte digest, 260 in all.
QByteArray ruleSetBytes(const QString& name, int revision) {
    QByteArray bytes("SRS\x01", 4);
    // Fixed length whatever the revision, so a new revision has the old size.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8() + '#' + QByteArray::number(revision),
                                                       QCryptographicHash::Sha256);
    for (int i = 0; i < 8; ++i) bytes += digest;
    return bytes;
}

// Hashes the same text as ruleSetBytes(), for example "a.srs#2", so tag and bytes change together.
// The tag is 16 hex digits inside the double quotes that HTTP requires.
QByteArray ruleSetEtag(const QString& name, int revision) {
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8() + '#' + QByteArray::number(revision),
                                                       QCryptographicHash::Sha1);
    return '"' + digest.toHex().left(16) + '"';
}

QString ruleSetBaseUrl(const Simulator& simulator) { return simulator.baseUrl() + QStringLiteral("/rules"); }

QString ruleSetPath(const QString& name) { return QStringLiteral("/rules/") + name; }

// An unknown kind returns before anything is scripted, so the downloads go on as before.
bool scriptRuleSetFailure(Simulator& simulator, const QString& name, const QString& kind, int times) {
    ScriptedAnswer answer;
    if (kind == QLatin1String("404"))
        answer = ScriptedAnswer::respond(SimResponse::raw(404, "text/plain", "not found\n"), times);
    else if (kind == QLatin1String("500"))
        answer = ScriptedAnswer::respond(SimResponse::raw(500, "text/plain", "server error\n"), times);
    else if (kind == QLatin1String("timeout"))
        answer = ScriptedAnswer::never(times);
    else if (kind == QLatin1String("reset"))
        answer = ScriptedAnswer::reset(times);
    else if (kind == QLatin1String("garbage")) {
        // The status is 200, so a client can notice this failure only by the content. The tag
        // cannot equal one from ruleSetEtag(), so a client that sends it back later gets the real
        // file and not a 304.
        SimResponse html = SimResponse::raw(200, "text/html", "<html><body>captive portal</body></html>\n");
        html.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"portal\"")));
        answer = ScriptedAnswer::respond(html, times);
    } else {
        return false;
    }
    simulator.script(QStringLiteral("GET"), ruleSetPath(name), answer);
    return true;
}

// The path here and the one ruleSetPath() builds have to agree, or scripted failures would miss
// the downloads.
void registerRuleSetRoutes(Simulator& simulator) {
    simulator.route(QStringLiteral("GET"), QStringLiteral("/rules/{name}"), download);
    simulator.route(QStringLiteral("POST"), QStringLiteral("/_sim/rule-sets"), control);
}

}  // namespace nimbara::sim
