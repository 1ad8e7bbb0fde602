#pragma once

#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/rule_set_url_map.h"
#include "app/connection/rules/rule_set_helper.h"
#include "platform/seams/life_token.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class NodeSelector;
class Preferences;

// Turns the member's engine configuration into the configuration of one start: the
// selector defaults for the zone and route mode, the member order from the node
// selector, and the rule sets pointed at local files. Every step answers its input
// unchanged when it fails, so a preparation problem never stops a start.
class ConfigHelper {
public:
    using Json = EngineConfigDocument::Json;
    using PreferencesProvider = std::function<QCoro::Task<Preferences*>()>;

    // The defaults: the process's node selector, the rule-set directory the host
    // names (asked once per process), App's bundled rule sets, the shared preferences.
    ConfigHelper();
    ConfigHelper(NodeSelector* selector, RuleSetHelper::DirectoryProvider ruleSetDirectory,
                 RuleSetHelper::AssetLoader assets = &RuleSetHelper::bundledAsset, PreferencesProvider preferences = {});

    // applySelectorDefaults, then the node selector's reorder for `zone` (as given),
    // then applyLocalRuleSets. Never fails.
    QCoro::Task<QString> prepareConfig(QString config, bool global, std::optional<QString> zone);

    // "Proxy" (a selector) defaults to the zone, or "auto" without one;
    // "DomesticSplit" (a selector) to "Proxy" when global, else "direct-out".
    static QString applySelectorDefaults(const QString& config, bool global, const std::optional<QString>& zone);
    // Records the configuration's rule-set URLs (RuleSetCache, "ruleset_urls_json")
    // and points remote rule sets with a valid local file at that file.
    QCoro::Task<QString> applyLocalRuleSets(QString config);
    // Sets "experimental" -> "cache_file" -> "enabled" to false where that object exists.
    static QString disableEngineCacheFile(const QString& config);

    // Rule-set file name -> URL of every "route" -> "rule_set" entry with a URL.
    static RuleSetUrlMap collectRuleSetUrls(const Json& document);
    // Keeps a non-empty map under "ruleset_urls_json"; failures are ignored.
    QCoro::Task<> saveRuleSetUrls(RuleSetUrlMap urls);

private:
    // The steps on a decoded document (prepareConfig decodes once for all three).
    // False when the document is left as it was because of its shape.
    static bool applySelectorDefaultsTo(Json& document, bool global, const std::optional<QString>& zone);
    // Changes `document` in place (it must outlive the task); false when the rewrite
    // failed and the rule sets were put back.
    QCoro::Task<bool> applyLocalRuleSetsTo(Json* document);

    NodeSelector* selector_;
    RuleSetHelper ruleSets_;
    PreferencesProvider preferences_;
    LifeToken life_;
};

}  // namespace nimbara
