#pragma once

#include "simulator/sim_request.h"

#include <QString>

#include <map>

namespace nimbara::sim {

class Simulator;

// Rule-set downloads: GET /rules/<name>.srs answers 200 with a rule-set file (the
// bytes "SRS", a version byte, then a payload of fixed length) and an entity tag,
// or 304 when "if-none-match" names the current tag. Publishing a name makes a
// new revision of the same size with other bytes and another tag. Unknown names,
// and names not ending in ".srs", get 404.
struct RuleSetState {
    std::map<QString, int> revisions;  // name -> current revision (1 when never published)

    int revision(const QString& name) const;
    void publish(const QString& name) { revisions[name] = revision(name) + 1; }
};

// The bytes and entity tag of a revision.
QByteArray ruleSetBytes(const QString& name, int revision);
QByteArray ruleSetEtag(const QString& name, int revision);

// "https://127.0.0.1:<port>/rules"
QString ruleSetBaseUrl(const Simulator& simulator);
QString ruleSetPath(const QString& name);  // "/rules/<name>"

// Scripted failures of the next `times` downloads of `name` ("404", "500",
// "timeout" (never answers), "garbage" (200 with a body that is no rule set),
// "reset"). False for an unknown kind.
bool scriptRuleSetFailure(Simulator& simulator, const QString& name, const QString& kind, int times = 1);

// GET /rules/{name}; control: POST /_sim/rule-sets with {"publish": name} or
// {"fail": name, "kind", "times"}.
void registerRuleSetRoutes(Simulator& simulator);

}  // namespace nimbara::sim
