#pragma once

#include <QString>
#include <QtGlobal>

namespace nimbara {

class AppLocalizations;

// How a reward tier looks, by position (not by the tier's name).
struct TierStyle {
    const char* name;  // "Bronze", ...
    const char* icon;  // an icon name: "workspace_premium", "military_tech", "emoji_events", "stars", "diamond"
    quint32 color;     // ARGB
    quint32 gradientFrom;
    quint32 gradientTo;

    static constexpr int kCount = 5;
    // The default styles of the five tiers, lowest first.
    static const TierStyle (&defaults())[kCount];
    // The style at `index`, held within the five.
    static const TierStyle& at(qint64 index);
    // The known tier names in the catalogue's words; any other name as it is.
    static QString displayName(const AppLocalizations& texts, const QString& name);
};

}  // namespace nimbara
