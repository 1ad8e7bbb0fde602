/*
 * Answers an endpoint lookup with the one URL given at construction, without any search: it is
 * never offline or discovering, and ensureEndpoint() completes at once.
 */
#pragma once

// For the screenshot tools: the simulator's API as the endpoint, always there.
#include "app/backend/transport/endpoint_source.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace nimbara::tools {

class SimEndpoint final : public EndpointSource {
public:
    explicit SimEndpoint(QString url) : url_(std::move(url)) {}
    std::optional<QString> endpoint() const override { return url_; }
    bool offline() const override { return false; }
    bool discovering() const override { return false; }
    std::optional<DiscoveryFailure> lastFailure() const override { return std::nullopt; }
    void clearLastFailure() override {}
    // Reports are dropped, so lastFailure() stays empty whatever is recorded here.
    void recordFailure(DiscoveryFailureReason, const std::optional<QString>&) override {}
    QCoro::Task<> ensureEndpoint() override { co_return; }

private:
    QString url_;
};

}  // namespace nimbara::tools
