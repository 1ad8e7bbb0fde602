#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The account's devices as ApiService answers them, with the last good list to
// fall back on. Result maps; never an exception.
class DeviceCalls {
public:
    static constexpr qint64 kCurrentDeviceDelayMs = 200;

    // data {"devices", "total", "offset": 0, "limit", "device_limit"?, "fromCache"?}.
    static QCoro::Task<Json> getDevices(ApiService& service);
    // The entry marked current (code 0), or 404 "No current device"; after 200 ms.
    static QCoro::Task<Json> getCurrentDevice(ApiService& service);
    // This device is never removed (400, nothing sent).
    static QCoro::Task<Json> removeDevice(ApiService& service, QString serial);
};

}  // namespace nimbara
