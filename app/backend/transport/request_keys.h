#pragma once

#include <QString>

#include <vector>

namespace nimbara {

// A request that the start-up preload can fetch ahead of the screens.
struct PreloadableRequest {
    QString key;       // "<METHOD> <path>"
    QString section;   // its name in the batched request
    bool userScoped;   // its answer depends on the session token
};

// "<METHOD in upper case> <path>", e.g. "GET /member".
QString requestKey(const QString& method, const QString& path);

// The seven preloadable requests, in the order sections are always listed.
const std::vector<PreloadableRequest>& preloadableRequests();

// The entry for a request key, or null when the key is not preloadable.
const PreloadableRequest* findPreloadable(const QString& key);

}  // namespace nimbara
