#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiClient;
class EndpointStore;

// What one batched preload found out about the endpoint.
struct BootstrapResult {
    // The endpoint passed the key check in this run (always true when the run was
    // not a probe).
    bool verified = false;
};

// The start-up preload through the batched request POST /bootstrap: one exchange
// answers the preloadable requests as sections, each stored as a finished answer
// that the screens' requests reuse. What the batch does not serve is fetched
// singly. When probing, the same exchange doubles as the endpoint's key check
// (the "ed25519_pub" section), with GET /ed25519.pub as the fallback. An endpoint
// that gives no answer is skipped for the rest of the process; one that shows it
// lacks the route is remembered for 24 h once it verified.
class BootstrapPreload {
public:
    static constexpr qint64 kBatchTimeoutMs = 8'000;
    static constexpr qint64 kKeyTimeoutMs = 8'000;
    // The key check after a batched request that got no answer at all.
    static constexpr qint64 kShortKeyTimeoutMs = 4'000;

    static inline const QString kPath = QStringLiteral("/bootstrap");
    static inline const QString kKeyRequest = QStringLiteral("GET /ed25519.pub");

    // The preloadable request keys in table order: without the user-scoped ones when
    // signed out, without the key record when not probing.
    static QStringList keysFor(bool signedIn, bool probe);
    // {"sections": [section names of `keys`, in table order], "product": {}}.
    static Json requestBody(const QStringList& keys);

    // What one batched answer serves: the body of each asked key whose section came
    // back as status 200 with an object body (user-scoped keys only when the session
    // is still the one asked for), the other keys to fetch singly (never the key
    // record), whether the key record in it verifies, and whether the answer shows
    // that the endpoint lacks the route.
    struct Sections {
        bool present = false;  // status 200, code 0 and "data"."sections" an object
        std::vector<std::pair<QString, Json>> served;
        QStringList unserved;
        bool keyVerified = false;
        bool lacksRoute = false;
    };
    static Sections readSections(std::optional<int> status, const std::optional<Json>& body, const QStringList& keys,
                                 bool sameSession);

    // One run on the client's current endpoint. Throws only what the request
    // routine raises (the endpoint went away, an unusable URL).
    static QCoro::Task<BootstrapResult> bootstrapEndpoint(ApiClient* client, std::shared_ptr<EndpointStore> store,
                                                          bool probe);
};

}  // namespace nimbara
