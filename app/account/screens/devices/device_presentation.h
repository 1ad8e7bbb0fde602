#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QString>

namespace nimbara {

class AppLocalizations;

// How a device entry's "system" and "serial" are shown.
class DevicePresentation {
public:
    DevicePresentation() = delete;

    // The whole lower-cased text picks a known platform name; anything else is
    // shown as given.
    static QString platformLabel(const QString& system, const AppLocalizations& texts);
    // By containment: a version after the platform name still finds its glyph.
    static IconGlyph platformGlyph(const QString& system);
    // At most 8 characters whole; longer: the first 8, "••••" and the last 4.
    static QString maskedSerial(const QString& serial);
};

}  // namespace nimbara
