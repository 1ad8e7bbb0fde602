/*
 * Warms the client's cache at start-up with one batched request, and on a probe also decides
 * whether the endpoint can be trusted with the answers. bootstrapEndpoint picks the keys, sends
 * the batch, and lets readSections sort the answer into served and unserved keys. Unserved keys
 * are requested singly, and a probe without a verified key section falls back to a separate key
 * request. The end of the run either discards the preload or updates the memo of endpoints that
 * lack the route.
 */
#include "app/backend/startup/bootstrap_preload.h"

#include "app/backend/transport/api_client.h"
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/transport/request_keys.h"

namespace nimbara {

namespace {

// The envelope's "code" reads 0 (also when absent, as the request routine reads it).
bool codeIsZero(const Json& body) {
    const auto code = body.find("code");
    if (code == body.end() || code->is_null()) return true;
    // A code sent as text or as a fraction, such as "0" or 0.0, does not count as zero.
    return code->is_number_integer() && code->get<std::int64_t>() == 0;
}

// A section as the batch answered it: an object whose "status" is 200 and whose
// "body" is an object.
const Json* servedBody(const Json& section) {
    if (!section.is_object()) return nullptr;
    const auto status = section.find("status");
    const auto body = section.find("body");
    if (status == section.end() || !status->is_number_integer() || status->get<std::int64_t>() != 200) return nullptr;
    if (body == section.end() || !body->is_object()) return nullptr;
    // Points into `section`, so it is usable only while the answer that holds it lives.
    return &*body;
}

QStringList withoutKeyRecord(QStringList keys) {
    keys.removeAll(BootstrapPreload::kKeyRequest);
    return keys;
}

}  // namespace

// Works on the answer alone, without touching client or store. No status means no answer, which
// returns all defaults, so silence is not taken as a missing route.
BootstrapPreload::Sections BootstrapPreload::readSections(std::optional<int> status, const std::optional<Json>& body,
                                                          const QStringList& keys, bool sameSession) {
    Sections result;
    if (!status) return result;
    const Json* sections = nullptr;
    if (*status == 200 && body && body->is_object() && codeIsZero(*body)) {
        const auto data = body->find("data");
        if (data != body->end() && data->is_object()) {
            const auto found = data->find("sections");
            if (found != data->end() && found->is_object()) sections = &*found;
        }
    }
    if (!sections) {
        // Status 200 with code 0 but no sections points to a server that does not know the route,
        // as do 404, 405 and 501. A 500, or a 200 with code 7, leaves the flag false, so no memo
        // is written.
        const bool answeredWithoutSections = *status == 200 && body && body->is_object() && codeIsZero(*body);
        result.lacksRoute = answeredWithoutSections || *status == 404 || *status == 405 || *status == 501;
        return result;
    }
    result.present = true;
    for (const QString& key : keys) {
        const PreloadableRequest* request = findPreloadable(key);
        if (!request) continue;
        const auto section = sections->find(request->section.toStdString());
        const Json* served = section == sections->end() ? nullptr : servedBody(*section);
        // A user-scoped section from an outdated session goes to the unserved keys even if it was
        // answered with 200.
        if (served && (!request->userScoped || sameSession))
            result.served.emplace_back(key, *served);
        else if (key != kKeyRequest)
            result.unserved << key;
    }
    // Checked apart from the loop, so the key is judged whenever the section is there, whether or
    // not `keys` asked for it.
    const auto key = sections->find("ed25519_pub");
    if (key != sections->end() && key->is_object()) {
        const auto keyStatus = key->find("status");
        const auto keyBody = key->find("body");
        // Compared as the 64-bit integer it is: a status that only truncates to 200
        // (4294967496) is not 200.
        result.keyVerified = keyStatus != key->end() && keyStatus->is_number_integer() &&
                             keyStatus->get<std::int64_t>() == 200 && keyBody != key->end() &&
                             EndpointVerifier::isKeyResponseValid(200, *keyBody);
    }
    return result;
}

QStringList BootstrapPreload::keysFor(bool signedIn, bool probe) {
    QStringList keys;
    for (const PreloadableRequest& request : preloadableRequests()) {
        if (request.userScoped && !signedIn) continue;
        if (!probe && request.key == kKeyRequest) continue;
        keys << request.key;
    }
    return keys;
}

Json BootstrapPreload::requestBody(const QStringList& keys) {
    Json sections = Json::array();
    // Walks the table instead of `keys`, which fixes the order and drops keys the table does not
    // know.
    for (const PreloadableRequest& request : preloadableRequests())
        if (keys.contains(request.key)) sections.push_back(request.section.toStdString());
    Json body = Json::object();
    body["sections"] = std::move(sections);
    body["product"] = Json::object();
    return body;
}

// `client` is a raw pointer used after each suspension, so it must outlive the task; `store` is
// held by the coroutine itself.
QCoro::Task<BootstrapResult> BootstrapPreload::bootstrapEndpoint(ApiClient* client, std::shared_ptr<EndpointStore> store,
                                                                 bool probe) {
    const EndpointSource* source = client->endpointSource();
    const std::optional<QString> endpoint = source ? source->endpoint() : std::nullopt;
    if (!endpoint) co_return BootstrapResult{false};

    // Taken once and used for the whole run, so answers are stored under the token they were
    // requested with.
    const std::optional<QString> token = client->token();
    const QStringList keys = keysFor(token.has_value(), probe);
    // A run that is no probe counts as verified from the start and skips the key check below.
    bool verified = !probe;
    bool served = false;
    bool noAnswer = false;
    bool lacksRoute = false;

    // Either memory skips the batch: the store's timed memo or the client's set of endpoints that
    // stayed silent.
    const bool knownLacking =
        store->noBootstrapMemoValid(*endpoint) || client->endpointsWithoutBootstrap().count(*endpoint) > 0;
    if (!knownLacking) {
        // Read before the wait, so that a session change during it shows up as a different number.
        const int generation = client->generation();
        auto capture = std::make_shared<ResponseCapture>();
        RequestOptions options;
        options.silent = true;
        options.offerToken = true;
        options.timeoutMs = kBatchTimeoutMs;
        options.maxRetries = 0;
        options.recordFailure = false;
        options.capture = capture;
        options.body = requestBody(keys);
        co_await client->sendApiRequest(QStringLiteral("POST"), kPath, std::move(options));

        if (!capture->status) {
            // Nothing came back at all: not asked again in this process, and the key
            // check that follows gets less time.
            client->endpointsWithoutBootstrap().insert(*endpoint);
            noAnswer = true;
        } else {
            // A sign-in or sign-out while the batch was out makes its user-bound
            // answers worthless.
            const bool sameSession = generation == client->generation() && token == client->token();
            const Sections sections = readSections(capture->status, capture->body, keys, sameSession);
            if (sections.present) {
                for (const auto& [key, body] : sections.served) client->storePreloaded(key, token, body);
                client->prefetchSections(sections.unserved, token);
                // If the key section fails, the separate key check still runs, but the served flag
                // keeps the sections from being fetched again.
                if (probe) verified = sections.keyVerified;
                served = true;
            } else {
                lacksRoute = sections.lacksRoute;
            }
        }
    }

    if (probe && !verified) {
        auto capture = std::make_shared<ResponseCapture>();
        RequestOptions options;
        options.silent = true;
        options.timeoutMs = noAnswer ? kShortKeyTimeoutMs : kKeyTimeoutMs;
        options.maxRetries = 0;
        options.recordFailure = false;
        options.capture = capture;
        // Splits "GET /ed25519.pub" at index 3 into the method "GET" and the path "/ed25519.pub".
        const qsizetype blank = kKeyRequest.indexOf(u' ');
        // QCoro tasks start when called, so the key request is already under way while the single
        // requests below are sent.
        QCoro::Task<ApiResponse<Json>> keyCheck =
            client->sendApiRequest(kKeyRequest.left(blank), kKeyRequest.mid(blank + 1), std::move(options));
        // The route is missing (or was answered wrongly): fetch singly alongside.
        if (!served && !noAnswer) client->prefetchSections(withoutKeyRecord(keys), token);
        co_await std::move(keyCheck);
        // A missing status means the key request got no answer, which leaves the endpoint
        // unverified.
        verified = capture->status && EndpointVerifier::isKeyResponseValid(capture->status, capture->body);
        // After a silent batch, only a verified endpoint is worth the single requests.
        if (verified && noAnswer) client->prefetchSections(withoutKeyRecord(keys), token);
    } else if (!served) {
        // Reached only when not probing, since a verified probe has been served; `keys` therefore
        // holds no key record here.
        client->prefetchSections(keys, token);
    }

    if (!verified) {
        // Nothing an unverified endpoint answered may be reused.
        client->resetPreload();
    } else if (lacksRoute) {
        // Comes after the verified test, so an unverified endpoint is never remembered. A run that
        // skipped the batch has the flag unset and does not renew the memo.
        store->rememberNoBootstrap(*endpoint);
    } else if (served) {
        store->dropNoBootstrapMemo(*endpoint);
    }
    co_return BootstrapResult{verified};
}

}  // namespace nimbara
