/*
 * Answers a version text that a test can replace, or throws std::runtime_error on each call while
 * `fail` is set.
 */
#pragma once

#include "platform/seams/package_info.h"

#include <stdexcept>

namespace nimbara::test {

class FakePackageInfo final : public PackageInfo {
public:
    QString version = QStringLiteral("1.2.3");
    bool fail = false;

    QString versionText() override {
        if (fail) throw std::runtime_error("package information unavailable");
        return version;
    }
};

}  // namespace nimbara::test
