#pragma once

// A simulator on 127.0.0.1, trusted through the extra-CA setting, and a fresh
// ApiClient pointed at it.

#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/time_source.h"
#include "simulator/demo_routes.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace nimbara::test {

class FixedEndpoint final : public EndpointSource {
public:
    explicit FixedEndpoint(std::optional<QString> endpointUrl) : url(std::move(endpointUrl)) {}
    std::optional<QString> endpoint() const override { return url; }
    bool offline() const override { return false; }
    bool discovering() const override { return false; }
    std::optional<DiscoveryFailure> lastFailure() const override { return failure; }
    void clearLastFailure() override { failure.reset(); }
    void recordFailure(DiscoveryFailureReason reason, const std::optional<QString>& detail) override {
        failure = DiscoveryFailure{reason, detail};
        ++recorded;
    }
    QCoro::Task<> ensureEndpoint() override { co_return; }

    std::optional<QString> url;
    std::optional<DiscoveryFailure> failure;
    int recorded = 0;
};

// A manual clock may move on only once every request the shared HTTP client has out
// has had its whole answer (headers and body), or is one a simulator keeps waiting on
// purpose. Moved earlier, it fires a request's time limit while a real answer (or
// refusal) is still on its way, which a loaded machine makes likely.
inline bool networkSettled(const sim::Simulator* simulator) {
    return sharedHttpClient()->unfinished() <= (simulator ? simulator->heldRequests() : 0);
}
inline bool waitForNetwork(const sim::Simulator* simulator, int ms = test::kPatienceMs) {
    return spinUntil([simulator] { return networkSettled(simulator); }, ms);
}

// A task run on the event loop while the test goes on (advancing a clock, ...).
template <typename T>
struct Running {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};

namespace detail {
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Running<T>> into) {
    try {
        into->result.emplace(co_await std::move(task));
    } catch (...) {
        into->error = std::current_exception();
    }
    into->done = true;
}
}  // namespace detail

template <typename T>
std::shared_ptr<Running<T>> launch(QCoro::Task<T> task) {
    auto into = std::make_shared<Running<T>>();
    detail::runInto(std::move(task), into);
    return into;
}

// Spins the event loop for a short real time: for checking that nothing happens.
inline void settle(int ms = 60) {
    spinUntil([] { return false; }, ms);
}

class SimFixture : public ::testing::Test {
protected:
    virtual bool useManualClock() const { return false; }

    void SetUp() override {
        if (useManualClock()) manual_ = std::make_unique<ScopedManualClock>();
        // The transport's tests speak to the demo /member, whatever the service
        // routes do with sessions.
        sim::registerDemoRoutes(sim);
        sim.start();
        BuildSettings::current().extraCaFile = sim.caFile();
        resetSharedHttpClient();
        endpoint = std::make_shared<FixedEndpoint>(sim.apiBaseUrl());
        client.setEndpointSource(endpoint);
    }

    void TearDown() override {
        resetSharedHttpClient();
        BuildSettings::current().extraCaFile.clear();
        settle(20);
        manual_.reset();
    }

    ManualClock& clock() { return manual_->clock; }

    // Advances the manual clock in the given steps, letting the event loop run
    // between them.
    void advance(qint64 ms) {
        clock().advance(ms);
        settle(10);
    }

    // Waits (real time, bounded) until the next manual-clock timer is due in exactly
    // `ms`: the routine has started a pause or a time limit of that length.
    bool waitForTimer(qint64 ms) {
        return spinUntil([&] { return clock().nextDueIn() == ms; });
    }

    sim::Simulator sim;
    ApiClient client;
    std::shared_ptr<FixedEndpoint> endpoint;

private:
    std::unique_ptr<ScopedManualClock> manual_;
};

class ManualClockSimFixture : public SimFixture {
protected:
    bool useManualClock() const override { return true; }
};

}  // namespace nimbara::test
