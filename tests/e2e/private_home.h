#pragma once
// The environment of an app started by an end-to-end test: its home, desktop folders,
// preferences and secrets under `home`, no session bus, the offscreen platform unless
// the caller chose one. The host starts no nimbara-netextd of its own and looks for
// one only under `home` (never on the user's socket); a test that wants one starts it
// on that socket, or sets another.
#include <QProcessEnvironment>
#include <QString>

namespace nimbara::test {

inline QProcessEnvironment privateHomeEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("NIMBARA_PREFERENCES_DIR"), home + QStringLiteral("/prefs"));
    env.insert(QStringLiteral("NIMBARA_SECRETS_DIR"), home + QStringLiteral("/secrets"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("NIMBARA_NETEXT_SOCKET"), home + QStringLiteral("/run/nimbara/netextd.sock"));
    env.insert(QStringLiteral("NIMBARA_NETEXTD"), QStringLiteral("none"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

}  // namespace nimbara::test
