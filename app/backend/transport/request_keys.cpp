/*
 * Builds the text key of a request and looks it up in a fixed table of requests that can be
 * preloaded.
 */
#include "app/backend/transport/request_keys.h"

namespace nimbara {

// Only the method is normalised: "get" and "/member" give "GET /member", while the path keeps its
// case.
QString requestKey(const QString& method, const QString& path) { return method.toUpper() + u' ' + path; }

const std::vector<PreloadableRequest>& preloadableRequests() {
    // Built once and never changed, so pointers from findPreloadable() stay valid.
    static const std::vector<PreloadableRequest> table{
        {QStringLiteral("GET /ed25519.pub"), QStringLiteral("ed25519_pub"), false},
        {QStringLiteral("POST /user"), QStringLiteral("user"), true},
        {QStringLiteral("GET /member"), QStringLiteral("member"), true},
        {QStringLiteral("GET /bonus"), QStringLiteral("bonus"), true},
        {QStringLiteral("GET /notices/unread-count"), QStringLiteral("notices_unread"), true},
        {QStringLiteral("POST /public/product"), QStringLiteral("product"), false},
        {QStringLiteral("GET /public/server"), QStringLiteral("server"), false},
    };
    return table;
}

const PreloadableRequest* findPreloadable(const QString& key) {
    // Whole keys are compared, so a path with a query string finds nothing.
    for (const auto& entry : preloadableRequests())
        if (entry.key == key) return &entry;
    return nullptr;
}

}  // namespace nimbara
