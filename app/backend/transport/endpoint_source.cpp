/*
 * Turns discovery failures into text: each reason maps to a fixed string, which toString()
 * combines with the optional detail.
 */
#include "app/backend/transport/endpoint_source.h"

namespace nimbara {

QString discoveryFailureReasonText(DiscoveryFailureReason reason) {
    switch (reason) {
        case DiscoveryFailureReason::noNetwork: return QStringLiteral("DiscoveryFailureReason.noNetwork");
        case DiscoveryFailureReason::cloudflareBlocked: return QStringLiteral("DiscoveryFailureReason.cloudflareBlocked");
        case DiscoveryFailureReason::bitlyBlocked: return QStringLiteral("DiscoveryFailureReason.bitlyBlocked");
        case DiscoveryFailureReason::githubBlocked: return QStringLiteral("DiscoveryFailureReason.githubBlocked");
        case DiscoveryFailureReason::serverUnreachable: return QStringLiteral("DiscoveryFailureReason.serverUnreachable");
        case DiscoveryFailureReason::unknown: return QStringLiteral("DiscoveryFailureReason.unknown");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without a default
    // label, compilers can warn about an unhandled new reason.
    return QStringLiteral("DiscoveryFailureReason.unknown");
}

QString DiscoveryFailure::toString() const {
    // The two-argument arg() fills both places in one pass, so a "%1" inside the detail stays as
    // it is.
    return QStringLiteral("DiscoveryFailure(reason: %1, detail: %2)")
        .arg(discoveryFailureReasonText(reason), detail ? *detail : QStringLiteral("null"));
}

}  // namespace nimbara
