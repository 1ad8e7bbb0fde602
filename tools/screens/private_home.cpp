/*
 * Makes owner-only folders under one temporary directory and points environment variables at them,
 * so an instance must exist before code that reads those variables runs.
 */
#include "tools/screens/private_home.h"

#include <QDir>
#include <QFile>

namespace nimbara::screens {

PrivateHome::PrivateHome() {
    const QString root = dir_.path();
    const auto place = [&](const char* variable, const QString& sub) {
        const QString path = root + u'/' + sub;
        QDir().mkpath(path);
        // The XDG specification requires the runtime folder to be accessible to its owner alone.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(variable, path.toUtf8());
    };
    place("NIMBARA_PREFERENCES_DIR", QStringLiteral("prefs"));
    place("NIMBARA_SECRETS_DIR", QStringLiteral("secrets"));
    place("XDG_DATA_HOME", QStringLiteral("data"));
    place("XDG_STATE_HOME", QStringLiteral("state"));
    place("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    place("NIMBARA_STOREKIT_ROOT", QStringLiteral("storekit"));
    qputenv("NIMBARA_NETEXT_SOCKET", (root + QStringLiteral("/runtime/netextd.sock")).toUtf8());
    qputenv("NIMBARA_NETEXTD", "none");
    // An address that leads nowhere makes connecting fail; with none set, D-Bus libraries look for
    // a session bus themselves.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
}

}  // namespace nimbara::screens
