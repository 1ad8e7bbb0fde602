#pragma once

#include "app/backend/models/device_list.h"
#include "app/backend/api/endpoint_group.h"

namespace nimbara {

// The account's devices.
class DeviceApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /device with the session.
    QCoro::Task<ApiResponse<DeviceList>> list() const;
    // DELETE /device/<serial> with the session; the serial is one path segment and
    // an empty one is refused locally (400). Not sent again once it may have arrived.
    QCoro::Task<ApiResponse<Json>> remove(const QString& serial) const;
};

}  // namespace nimbara
