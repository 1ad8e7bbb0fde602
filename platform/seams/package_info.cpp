/*
 * Answers the version text from the build settings, asking for the current settings at each call
 * rather than keeping a copy.
 */
#include "platform/seams/package_info.h"

#include "platform/seams/build_settings.h"

namespace nimbara {

namespace {
class BuildPackageInfo final : public PackageInfo {
public:
    QString versionText() override { return BuildSettings::current().versionText; }
};
}  // namespace

std::shared_ptr<PackageInfo> PackageInfo::createDefault() { return std::make_shared<BuildPackageInfo>(); }

}  // namespace nimbara
