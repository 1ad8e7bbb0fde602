/*
 * Returns preset device details, which a test can replace, or throws when told to fail, so callers
 * can be tested without reading the real machine.
 */
#pragma once

#include "platform/seams/device_identity.h"

#include <stdexcept>

namespace nimbara::test {

class FakeDeviceIdentity final : public DeviceIdentity {
public:
    Info info{QStringLiteral("Test Model 1,1"), QStringLiteral("0F6C2A1E-3B4D-4C5E-8F70-112233445566"),
              QStringLiteral("linux 6.1")};
    bool fail = false;
    int reads = 0;

    Info read() override {
        // Counted before the failure check, so failed reads are included.
        ++reads;
        if (fail) throw std::runtime_error("device information unavailable");
        return info;
    }
};

}  // namespace nimbara::test
