#pragma once

#include "simulator/sim_response.h"

#include <QString>

#include <deque>
#include <map>
#include <optional>

namespace nimbara::sim {

// The service's rate limits: per method and path, at most `allowed` requests in a
// sliding window of real time; the ones beyond are answered 429 "Rate limit
// exceeded" (HTTP 429) without reaching the handler. No limits until a test sets
// one (sim.state<RateLimits>().set(...), or POST /_sim/rate_limit).
struct RateLimits {
    struct Rule {
        int allowed = 0;
        qint64 windowMs = 60'000;
        std::deque<qint64> times;  // monotonic, of the requests let through
    };

    void set(const QString& method, const QString& path, int allowed, qint64 windowMs = 60'000);
    void clear(const QString& method, const QString& path);
    void clearAll() { rules.clear(); }
    // The refusal for a request over its limit; nothing when it may pass.
    std::optional<SimResponse> check(const QString& method, const QString& path);

    std::map<QString, Rule> rules;  // "METHOD path"
    int refused = 0;
};

}  // namespace nimbara::sim
