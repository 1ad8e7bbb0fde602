#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace nimbara {

// A seed is one line of a seed list: the Base64 text (RFC 4648, with padding) of
// the UTF-8 bytes of one DNS label. Its endpoint URL comes from the build's
// template: "https://api.<label>.<top-level domain>/v1" in a release build.
struct EndpointCandidate {
    QString seed;  // as listed; this is what is persisted as the chosen endpoint
    QString url;

    bool operator==(const EndpointCandidate&) const = default;
};

// The label a seed decodes to, or nothing for bad Base64 or bad UTF-8.
std::optional<QString> decodeSeed(const QString& seed);

// Whether `label` is one DNS label: ^[A-Za-z0-9-]{1,63}$.
bool isDnsLabel(const QString& label);

// Non-empty, decodes, and its label is one DNS label.
bool isValidSeed(const QString& seed);

// The endpoint URL of a seed, or nothing when it has none. Only a seed whose label
// is one DNS label has one: the label goes into the host name, and anything else
// ("/", "@", "#", ...) could move the URL to another host.
std::optional<QString> seedToEndpointUrl(const QString& seed);

// The seeds that have an endpoint URL, in order; `skipped` is called once for each
// seed that has none.
std::vector<EndpointCandidate> candidatesFrom(const QStringList& seeds,
                                              const std::function<void(const QString&)>& skipped = {});

}  // namespace nimbara
