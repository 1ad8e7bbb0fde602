#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QStringList>

namespace nimbara {

// The "usage" block of a membership: the month's traffic against the cap.
struct UsageQuota {
    qint64 monthBytes = 0;
    qint64 capBytes = 0;
    bool showWarning = false;
    bool overQuota = false;
    QStringList allowedCountries;  // still allowed while over quota
    QString resetsAt;

    static UsageQuota parse(const Json& map);
    // "month_bytes", "cap_bytes", "show_warning", "over_quota", "allowed_countries", "resets_at"
    Json toJson() const;
};

}  // namespace nimbara
