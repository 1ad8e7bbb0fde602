/*
 * Checks whether endpoint URLs answer with the build's key record, for one URL or for a whole list
 * at once. For a list, one coroutine per candidate is started without being awaited, and they
 * share a Race or a Tally that gathers the results and wakes the caller through its outcome. Both
 * kinds go through verifySafely, so a check that throws counts as a failed one. In a race the list
 * order picks the winner, not the speed of the answer.
 */
#include "app/backend/discovery/endpoint_verifier.h"

#include "app/backend/discovery/probe_fetch.h"
#include "platform/seams/async.h"
#include "platform/seams/build_settings.h"

#include <memory>

namespace nimbara {

namespace {

// A missing or non-text member counts as unequal; the type test must come first because
// get<std::string>() throws on other types.
bool equalsText(const Json& object, const char* name, const QString& expected) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() && QString::fromStdString(found->get<std::string>()) == expected;
}

// Held by shared_ptr because slower checks go on after verifyCandidates has returned and still
// write their results here.
struct Race {
    std::vector<EndpointCandidate> candidates;
    // Empty until the candidate has answered, which keeps a pending check apart from a failed one.
    std::vector<std::optional<bool>> results;
    EndpointVerifier::ResultLog log;
    bool decided = false;
    std::shared_ptr<detail::Outcome<std::optional<EndpointCandidate>>> outcome =
        std::make_shared<detail::Outcome<std::optional<EndpointCandidate>>>();

    // Scans from the front and stops at the first pending result. With results {pending, true}
    // nothing is decided; once the first turns false, the second wins, and had it turned true, it
    // would win although it was slower.
    void decide() {
        if (decided) return;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (!results[i]) return;  // wait for this one
            if (*results[i]) {
                finish(candidates[i]);
                return;
            }
        }
        finish(std::nullopt);
    }
    void finish(std::optional<EndpointCandidate> winner) {
        decided = true;
        // The value must be in place before finish(), since the resumed waiter dereferences it.
        outcome->value.emplace(std::move(winner));
        outcome->finish();
    }
};

// Takes `verify` by reference, so the caller has to keep it alive until the task ends; verifyOne
// and verifyCounted hold it in their own frames.
QCoro::Task<bool> verifySafely(const EndpointVerifier::Verify& verify, QString url) {
    try {
        if (verify) co_return co_await verify(std::move(url));
        co_return co_await EndpointVerifier::verifyEndpoint(std::move(url));
    } catch (...) {
        co_return false;
    }
}

// Parameters are taken by value because nobody awaits this task and its frame must own what it
// uses after suspending.
QCoro::Task<> verifyOne(std::shared_ptr<Race> race, std::size_t index, EndpointVerifier::Verify verify) {
    const bool verified = co_await verifySafely(verify, race->candidates[index].url);
    race->results[index] = verified;
    if (race->decided) co_return;
    if (race->log) race->log(race->candidates[index], verified);
    race->decide();
}

struct Tally {
    std::vector<bool> results;
    // Set to the full count before the first check starts, so a check that completes at once
    // cannot bring it to zero early.
    std::size_t left = 0;
    std::shared_ptr<detail::Outcome<void>> outcome = std::make_shared<detail::Outcome<void>>();
};

QCoro::Task<> verifyCounted(std::shared_ptr<Tally> tally, std::size_t index, QString url,
                            EndpointVerifier::Verify verify) {
    tally->results[index] = co_await verifySafely(verify, std::move(url));
    if (--tally->left == 0) tally->outcome->finish();
}

}  // namespace

bool EndpointVerifier::isKeyResponseValid(int status, const Json& body) {
    if (status != 200 || !body.is_object()) return false;
    const auto code = body.find("code");
    // Only an integer counts: the text "0" and the number 0.0 are both refused.
    if (code == body.end() || !code->is_number_integer() || code->get<std::int64_t>() != 0) return false;
    if (!body.contains("message")) return false;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object()) return false;
    const BuildSettings& settings = BuildSettings::current();
    return equalsText(*data, "id", settings.trustedKeyId) && equalsText(*data, "key", settings.trustedPublicKey);
}

bool EndpointVerifier::isKeyResponseValid(std::optional<int> status, const std::optional<Json>& body) {
    return status && body && isKeyResponseValid(*status, *body);
}

QCoro::Task<bool> EndpointVerifier::verifyEndpoint(QString url) {
    try {
        const ProbeAnswer answer = co_await ProbeFetch::get(url + QStringLiteral("/ed25519.pub"), kVerifyLimitMs);
        // A time-out or a transport failure arrives here as an answer without a status, not as an
        // exception.
        if (!answer.status || *answer.status != 200) co_return false;
        const std::optional<Json> body = decodeJsonBody(answer.body, answer.contentType);
        co_return body && isKeyResponseValid(200, *body);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<EndpointCandidate>> EndpointVerifier::verifyCandidates(std::vector<EndpointCandidate> candidates,
                                                                                 ResultLog log, Verify verify) {
    if (candidates.empty()) co_return std::nullopt;
    auto race = std::make_shared<Race>();
    race->candidates = std::move(candidates);
    race->results.resize(race->candidates.size());
    race->log = std::move(log);
    // Each call runs up to its first suspension, so a check that never suspends can decide the
    // race inside this loop; hence the `done` test before waiting.
    for (std::size_t i = 0; i < race->candidates.size(); ++i) verifyOne(race, i, verify);
    if (!race->outcome->done) {
        detail::OutcomeAwaiter<std::optional<EndpointCandidate>> waiter{race->outcome};
        co_await waiter;
    }
    co_return *race->outcome->value;
}

QCoro::Task<std::vector<bool>> EndpointVerifier::verifyAll(std::vector<EndpointCandidate> candidates, Verify verify) {
    auto tally = std::make_shared<Tally>();
    tally->results.resize(candidates.size(), false);
    tally->left = candidates.size();
    // With no checks started nothing would ever finish the outcome, and the wait below would not
    // end.
    if (tally->left == 0) co_return tally->results;
    for (std::size_t i = 0; i < candidates.size(); ++i) verifyCounted(tally, i, candidates[i].url, verify);
    if (!tally->outcome->done) {
        detail::OutcomeAwaiter<void> waiter{tally->outcome};
        co_await waiter;
    }
    co_return tally->results;
}

}  // namespace nimbara
