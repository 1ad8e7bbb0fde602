#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// The device identity as the authentication bodies carry it: "name", "serial" and
// "system", each the empty text when the identity lacks it.
struct DeviceFields {
    QString name;
    QString serial;
    QString system;

    // From an identity map such as {"name", "serial", "system"}; any value is taken
    // in its text form.
    static DeviceFields fromIdentity(const Json& identity);
    // Appends the three keys to `body`.
    void writeTo(Json& body) const;
};

}  // namespace nimbara
