#pragma once

#include "app/shell/ui/theme/app_icons.h"

#include <QString>

#include <array>

namespace nimbara {

class AppLocalizations;

// The landing view's four readiness checks, in the order they are shown.
struct LandingCheck {
    QString id;
    IconGlyph icon;
    QString (*label)(const AppLocalizations* catalogue);  // the English text without a catalogue

    static const std::array<LandingCheck, 4>& all();
};

}  // namespace nimbara
