#pragma once

#include "app/backend/envelope/api_response.h"
#include "app/backend/discovery/endpoint_candidate.h"

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

// Tells whether an endpoint is the service's API: its GET "/ed25519.pub" must answer
// the build's trusted key record.
class EndpointVerifier {
public:
    static constexpr qint64 kVerifyLimitMs = 10'000;

    // Checks one endpoint URL; the default is verifyEndpoint. Tests hand in others.
    using Verify = std::function<QCoro::Task<bool>(QString url)>;
    // Called once per candidate result before the decision (for the network log).
    using ResultLog = std::function<void(const EndpointCandidate&, bool verified)>;

    // Status 200; a JSON object whose "code" is 0, with "message" present and "data"
    // an object whose "id" and "key" equal the trusted key identifier and public key.
    static bool isKeyResponseValid(int status, const Json& body);
    static bool isKeyResponseValid(std::optional<int> status, const std::optional<Json>& body);

    // GET url + "/ed25519.pub" within 10 s; every error answers false.
    static QCoro::Task<bool> verifyEndpoint(QString url);

    // Verifies every candidate at once. The first candidate in list order that
    // verifies wins as soon as all candidates before it have failed; later results
    // are ignored. Nothing when the list is empty or every candidate failed.
    static QCoro::Task<std::optional<EndpointCandidate>> verifyCandidates(std::vector<EndpointCandidate> candidates,
                                                                          ResultLog log = {}, Verify verify = {});

    // Verifies every candidate at once and waits for all: one result per candidate.
    static QCoro::Task<std::vector<bool>> verifyAll(std::vector<EndpointCandidate> candidates, Verify verify = {});
};

}  // namespace nimbara
