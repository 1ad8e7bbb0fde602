/*
 * Turns the system name and serial of a device into the label, icon and shortened text used to
 * present it, without keeping any state.
 */
#include "app/account/screens/devices/device_presentation.h"

#include "app/catalogue/app_localizations.h"

namespace nimbara {

// Matches whole names regardless of case, so "IOS" gives "iOS"; an unknown name comes back exactly
// as received.
QString DevicePresentation::platformLabel(const QString& system, const AppLocalizations& texts) {
    const QString lower = system.toLower();
    if (lower == u"mobile") return texts.deviceTypeMobile();
    if (lower == u"desktop") return texts.deviceTypeDesktop();
    if (lower == u"ios") return QStringLiteral("iOS");
    if (lower == u"android") return QStringLiteral("Android");
    if (lower == u"windows") return QStringLiteral("Windows");
    if (lower == u"macos" || lower == u"mac") return QStringLiteral("macOS");
    if (lower == u"linux") return QStringLiteral("Linux");
    return system;
}

// Searches within the name, so "Android 14" still finds its icon.
IconGlyph DevicePresentation::platformGlyph(const QString& system) {
    const QString lower = system.toLower();
    if (lower.contains(u"ios")) return AppIcons::deviceIosIcon;
    if (lower.contains(u"android")) return AppIcons::deviceAndroidIcon;
    if (lower.contains(u"macos")) return AppIcons::deviceMacIcon;
    if (lower.contains(u"windows") || lower.contains(u"linux")) return AppIcons::deviceDesktopIcon;
    return AppIcons::deviceOtherIcon;
}

QString DevicePresentation::maskedSerial(const QString& serial) {
    if (serial.size() <= 8) return serial;
    // A 16-character serial shows its first eight, four bullets and its last four.
    return serial.left(8) + QStringLiteral("\u2022\u2022\u2022\u2022") + serial.right(4);
}

}  // namespace nimbara
