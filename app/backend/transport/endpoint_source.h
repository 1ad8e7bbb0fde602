#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Why endpoint discovery or an API call last failed. The order is fixed: the
// sign-in screens pick their failure text by position.
enum class DiscoveryFailureReason { noNetwork, cloudflareBlocked, bitlyBlocked, githubBlocked, serverUnreachable, unknown };

// "DiscoveryFailureReason." plus the name.
QString discoveryFailureReasonText(DiscoveryFailureReason reason);

struct DiscoveryFailure {
    DiscoveryFailureReason reason = DiscoveryFailureReason::unknown;
    std::optional<QString> detail;

    // "DiscoveryFailure(reason: <reason>, detail: <detail>)", "null" for no detail.
    QString toString() const;
    bool operator==(const DiscoveryFailure&) const = default;
};

// What the API client needs of the endpoint store: the current endpoint, whether
// App is offline, and the last failure. The endpoint store implements it; tests
// hand the client a fixed one.
class EndpointSource {
public:
    virtual ~EndpointSource() = default;

    // The current API endpoint URL (HTTPS, ending in "/v1"), or nothing.
    virtual std::optional<QString> endpoint() const = 0;
    virtual bool offline() const = 0;
    virtual bool discovering() const = 0;
    virtual std::optional<DiscoveryFailure> lastFailure() const = 0;
    virtual void clearLastFailure() = 0;
    // Keeps the failure for the sign-in screens (and logs it).
    virtual void recordFailure(DiscoveryFailureReason reason, const std::optional<QString>& detail) = 0;
    // Opens the persisted endpoint and runs discovery without a probe.
    virtual QCoro::Task<> ensureEndpoint() = 0;
};

}  // namespace nimbara
