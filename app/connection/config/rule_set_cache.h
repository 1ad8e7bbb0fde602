#pragma once

#include "app/connection/config/rule_set_url_map.h"

namespace nimbara {

// The rule-set URLs of the configuration prepared last in this process (empty at
// start). Each preparation replaces it; the daily refresh reads it. The last
// non-empty map is also kept under the preference key "ruleset_urls_json".
class RuleSetCache {
public:
    static const RuleSetUrlMap& current();
    static void replace(RuleSetUrlMap urls);
};

}  // namespace nimbara
