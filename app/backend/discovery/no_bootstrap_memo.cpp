/*
 * Keeps the memo as one preference text that each operation reads whole, changes in memory and
 * writes back whole; nothing is cached between calls. Expiry times are compared with the wall
 * clock of TimeSource. A failed write is swallowed by isValid and drop, but remember lets it reach
 * the caller.
 */
#include "app/backend/discovery/no_bootstrap_memo.h"

#include "app/backend/discovery/network_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {
using Json = nlohmann::ordered_json;

qint64 nowMs() { return TimeSource::instance().wallMs(); }

// With now = 1,000, ends from 1,001 to 86,401,000 are valid, while an end of exactly 1,000 has
// expired. The upper bound catches entries left far ahead when the clock was set back.
bool validAt(qint64 end, qint64 now) { return end > now && end <= now + NoBootstrapMemo::kDurationMs; }
}  // namespace

std::map<QString, qint64> NoBootstrapMemo::read() const {
    std::map<QString, qint64> memo;
    try {
        const auto text = preferences_.getString(prefkeys::bootstrapUnsupported);
        if (!text) return memo;
        const Json parsed = Json::parse(text->toStdString());
        if (!parsed.is_object()) return memo;
        for (const auto& [key, value] : parsed.items()) {
            if (value.is_number_integer()) memo[QString::fromStdString(key)] = value.get<qint64>();
        }
    } catch (const std::exception&) {
        // Unreadable text thus reads as empty, and the next remember() replaces it.
        memo.clear();
    }
    return memo;
}

void NoBootstrapMemo::write(const std::map<QString, qint64>& memo) {
    if (memo.empty()) {
        preferences_.remove(prefkeys::bootstrapUnsupported);
        return;
    }
    Json object = Json::object();
    for (const auto& [endpoint, end] : memo) object[endpoint.toStdString()] = end;
    preferences_.setString(prefkeys::bootstrapUnsupported, QString::fromStdString(object.dump()));
}

bool NoBootstrapMemo::isValid(const QString& endpoint) {
    auto memo = read();
    const auto found = memo.find(endpoint);
    if (found == memo.end()) return false;
    const qint64 now = nowMs();
    // Only an end too far ahead is erased here; an expired one just answers false and stays stored
    // until remember() prunes it.
    if (found->second > now + kDurationMs) {
        log_.log(QStringLiteral("[Bootstrap] Dropping a \"no bootstrap\" memory that ends implausibly far in the future"));
        memo.erase(found);
        try {
            write(memo);
        } catch (const std::exception&) {
        }
        return false;
    }
    return validAt(found->second, now);
}

void NoBootstrapMemo::remember(const QString& endpoint) {
    auto memo = read();
    const qint64 now = nowMs();
    std::erase_if(memo, [now](const auto& entry) { return !validAt(entry.second, now); });
    // Overwrites an existing entry, so its 24 hours start again.
    memo[endpoint] = now + kDurationMs;
    write(memo);
    log_.log(QStringLiteral("[Bootstrap] %1 has no bootstrap route - remembered for 24 h").arg(endpoint));
}

void NoBootstrapMemo::drop(const QString& endpoint) {
    try {
        auto memo = read();
        // An unknown endpoint costs no preference write.
        if (memo.erase(endpoint) == 0) return;
        write(memo);
    } catch (const std::exception&) {
    }
}

}  // namespace nimbara
