#pragma once

#include "app/shell/settings/change_notifier.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// What the node selector reads from the state holders it is attached to.
struct NodeSelectionSession {
    ChangeNotifier* connection = nullptr;          // the connection holder: tunnel status changes
    std::function<QString()> status;               // its tunnel status text
    std::function<bool()> busy;                    // its busy flag (a start or stop under way)
    ChangeNotifier* settings = nullptr;            // the settings holder: configuration changes
    std::function<QString()> storedConfig;         // the stored Base64 engine configuration, or ""
    std::function<QString()> selectedZone;         // the selected zone tag, or ""
    std::function<QCoro::Task<>()> settingsLoaded; // completes once the local settings are loaded
    // A two-letter code in upper case: true when the member may not use that country.
    std::function<bool(const QString& countryCode)> isCountryBlocked;
    std::function<QCoro::Task<QString>()> statusQuery;  // asks the host for the tunnel status
};

}  // namespace nimbara
