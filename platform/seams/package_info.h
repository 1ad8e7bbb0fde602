#pragma once

#include <QString>

#include <memory>

namespace nimbara {

// The application package's version text, such as "1.2.3".
class PackageInfo {
public:
    virtual ~PackageInfo() = default;
    // May throw when the platform cannot tell.
    virtual QString versionText() = 0;

    // The version the build was made with (BuildSettings::current().versionText).
    static std::shared_ptr<PackageInfo> createDefault();
};

}  // namespace nimbara
