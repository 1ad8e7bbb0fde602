/*
 * Keeps one process-wide map in a function-local static, so a reference from current() shows the
 * new contents after replace().
 */
#include "app/connection/config/rule_set_cache.h"

namespace nimbara {

namespace {
RuleSetUrlMap& slot() {
    static RuleSetUrlMap urls;
    return urls;
}
}  // namespace

const RuleSetUrlMap& RuleSetCache::current() { return slot(); }

void RuleSetCache::replace(RuleSetUrlMap urls) { slot() = std::move(urls); }

}  // namespace nimbara
