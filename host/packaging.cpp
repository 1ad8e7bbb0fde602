/*
 * Tells which packaging is running by looking for the system extension inside the application
 * bundle, and remembers the answer for later calls.
 */
#include "host/packaging.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHost, "nimbara.host")

namespace nimbara {

Packaging& Packaging::current() {
    static Packaging packaging(Bundle::main());
    return packaging;
}

// With no bundle identifier the fixed one is used, so the result is
// "com.torvane.nimbara.hollowgate"; sysexBundlePath() builds the extension's file name from it.
QString Packaging::sysexProviderBundleId() const {
    const QString id = bundle_.identifier();
    return (id.isEmpty() ? QStringLiteral("com.torvane.nimbara") : id) + QStringLiteral(".hollowgate");
}

QString Packaging::sysexBundlePath() const {
    return bundle_.path() + QStringLiteral("/Contents/Library/SystemExtensions/") + sysexProviderBundleId() +
           QStringLiteral(".systemextension");
}

bool Packaging::isSystemExtensionMode() {
    if (!mode_) {
        mode_ = QFileInfo::exists(sysexBundlePath());
        qCInfo(lcHost).noquote() << "[UiBridge] tunnel packaging: " + QString(*mode_ ? "system extension" : "app extension");
    }
    return *mode_;
}

}  // namespace nimbara
