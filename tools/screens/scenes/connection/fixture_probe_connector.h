#pragma once

#include "app/connection/probing/probe_connector.h"

#include <memory>

namespace nimbara::screens {

// Latency probes without a network, on the app's clock: the fixture's United States,
// Germany and United Kingdom answer in tens of milliseconds, Japan after 2.3 s,
// Singapore refuses and Canada never answers (its badge keeps turning).
class FixtureProbeConnector final : public ProbeConnector {
public:
    QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int port, AbortSignal cancel) override;

    // Registered as the process's connector while it lives; the one before comes back.
    class Installed {
    public:
        Installed();
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        std::shared_ptr<void> previous_;
    };
};

}  // namespace nimbara::screens
