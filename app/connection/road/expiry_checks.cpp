/*
 * Small checks around starting and stopping the tunnel: membership expiry, leaving the started
 * state, and network presence. Missing information counts in the user's favour: an absent or
 * unreadable expiry is not expired, and unknown connectivity is online.
 */
#include "app/connection/road/expiry_checks.h"

#include "app/shell/settings/date_helpers.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

}  // namespace

std::optional<QString> firstNonEmpty(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!blank(a)) return a;
    if (!blank(b)) return b;
    return std::nullopt;
}

std::optional<QDateTime> parseExpiryTime(const std::optional<QString>& text) {
    if (blank(text)) return std::nullopt;
    return tryParseServiceTimestamp(text->trimmed());
}

// The comparison is strict: at exactly the expiry millisecond the membership still holds.
bool isMembershipExpired(const std::optional<QString>& text) {
    const auto expiry = parseExpiryTime(text);
    if (!expiry) return false;
    return TimeSource::instance().wallMs() > expiry->toMSecsSinceEpoch();
}

bool expiredWhileStarted(const std::optional<QString>& text, const QString& status) {
    return status == QLatin1String("STARTED") && isMembershipExpired(text);
}

// Looks once at once, then up to 20 times at 100 ms intervals, so it gives up with false after
// about 2 s. Any status other than "STARTED", including none, counts as left.
QCoro::Task<bool> waitUntilTunnelLeavesStarted(std::function<std::optional<QString>()> status) {
    const auto started = [&status] { return status() == std::optional<QString>(QStringLiteral("STARTED")); };
    if (!started()) co_return true;
    for (int i = 0; i < 20; ++i) {
        co_await TimeSource::instance().sleep(100);
        if (!started()) co_return true;
    }
    co_return false;
}

// An empty list, unlike a missing one, means offline.
bool hasInternetConnection(const std::optional<QList<ConnectivityKind>>& kinds) {
    if (!kinds) return true;
    for (const ConnectivityKind kind : *kinds)
        if (kind != ConnectivityKind::none) return true;
    return false;
}

}  // namespace nimbara
