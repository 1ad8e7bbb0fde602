#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace nimbara {

// One server as the account holder keeps it for the home screen and the picker: a
// map {"id", "country", "city", "zone", "addr", "premium", "name"}.
class ServerEntry {
public:
    using Json = nlohmann::ordered_json;

    // From a server of GET /public/server (a ServerNode map): "id" is its zone, the
    // texts are empty when missing, "premium" is true only when it says true, and
    // "name" is "<city>, <country>".
    static Json fromServerNode(const Json& node);

    // The host whose port the latency test connects to: the zone in lower case, ".",
    // the service's node domain; or, without a zone, "addr"; possibly empty.
    static QString probeHost(const Json& entry);

    // Entries grouped by "country" in order of first appearance and interleaved:
    // the first of every country, then the second of every country, and so on. With
    // at most one country, a copy in the same order.
    static Json groupByCountry(const Json& entries);
};

}  // namespace nimbara
