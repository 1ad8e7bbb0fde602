/*
 * Decides whether a request may pass its limit by keeping the times of the recent requests let
 * through for each method and path. check() answers 429 or records the request; set() and clear()
 * change the rules it looks up.
 */
#include "simulator/rate_limits.h"

#include <QElapsedTimer>

namespace nimbara::sim {

namespace {

// The method matches in either case, while the path must match exactly.
QString keyOf(const QString& method, const QString& path) { return method.toUpper() + u' ' + path; }

qint64 nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

// Replaces the whole rule, so setting a limit again also forgets the requests counted so far.
void RateLimits::set(const QString& method, const QString& path, int allowed, qint64 windowMs) {
    Rule rule;
    rule.allowed = allowed;
    rule.windowMs = windowMs;
    rules[keyOf(method, path)] = rule;
}

void RateLimits::clear(const QString& method, const QString& path) { rules.erase(keyOf(method, path)); }

// With 2 allowed per 1000 ms, requests at 0 and 400 pass and one at 900 is refused; at 1000 the
// first has aged out (1000 - 0 >= 1000), so that one passes. Refused requests are not recorded and
// so do not prolong the wait. A limit of 0 refuses everything.
std::optional<SimResponse> RateLimits::check(const QString& method, const QString& path) {
    const auto found = rules.find(keyOf(method, path));
    if (found == rules.end()) return std::nullopt;
    Rule& rule = found->second;
    const qint64 now = nowMs();
    while (!rule.times.empty() && now - rule.times.front() >= rule.windowMs) rule.times.pop_front();
    if (static_cast<int>(rule.times.size()) >= rule.allowed) {
        ++refused;
        return SimResponse::envelope(429, QStringLiteral("Rate limit exceeded"), std::nullopt, 429);
    }
    rule.times.push_back(now);
    return std::nullopt;
}

}  // namespace nimbara::sim
