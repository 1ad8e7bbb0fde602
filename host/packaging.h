#pragma once

#include "host/bundle.h"

#include <QString>

namespace nimbara {

// Which packaging runs: the direct-download one carries the tunnel extension inside
// the bundle, under Contents/Library/SystemExtensions.
class Packaging {
public:
    explicit Packaging(Bundle bundle) : bundle_(std::move(bundle)) {}
    static Packaging& current();
    const Bundle& bundle() const { return bundle_; }

    QString sysexProviderBundleId() const;
    QString sysexBundlePath() const;
    bool isSystemExtensionMode();  // computed once; the first computation logs the packaging
    QString distributionChannel() { return isSystemExtensionMode() ? QStringLiteral("direct") : QStringLiteral("appstore"); }

private:
    Bundle bundle_;
    std::optional<bool> mode_;
};

}  // namespace nimbara
