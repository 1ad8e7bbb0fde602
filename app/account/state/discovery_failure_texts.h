#pragma once

#include "app/backend/transport/endpoint_source.h"

#include <QString>

#include <array>
#include <optional>

namespace nimbara {

// One user text per reason why endpoint discovery can fail, in the reasons'
// order; the sign-in screen fills them from the catalogue.
struct DiscoveryFailureTexts {
    std::array<QString, 6> texts;

    // The text for the failure's reason; the sixth without a failure.
    QString forFailure(const std::optional<DiscoveryFailure>& failure) const {
        if (!failure) return texts[5];
        return texts[static_cast<std::size_t>(failure->reason)];
    }
};

}  // namespace nimbara
