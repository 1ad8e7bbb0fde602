#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

class ActionRow;
class ApiProvider;
class SettingsProvider;

// What the profile's settings and information entries do. Each action first plays
// the tap feedback; a missing holder never raises an error.
class SettingsActions {
public:
    using Json = nlohmann::ordered_json;
    // Opens a link in the system's browser; throws when it cannot (the URL launcher by default).
    using LinkOpener = std::function<QCoro::Task<bool>(QUrl)>;

    static void setLinkOpener(LinkOpener opener);
    // Gives the profile and the registration these entries (PagePlugins).
    static void install();

    // --- About entry ---
    // Counts the tap toward the service-log reveal; the tap that reveals it (the
    // count at 5, the logs shown) shows "Developer mode activated" with "Go to
    // Dashboard" for 3 s. Then `toggleSection` toggles the profile's About section.
    static void onAboutTapped(QWidget* context, const std::function<void()>& toggleSection);

    // --- web site ---
    // A build without a web site carries a reserved example address.
    static bool isPlaceholderWebsite(const QString& address);
    static QCoro::Task<> openWebsite(QWidget* context);

    // --- support ---
    // The "Support" row with a dot while a ticket holds a staff reply the user has not
    // seen (the cached tickets and the last-seen map of the settings holder).
    static ActionRow* buildSupportMenuTile(QWidget* context);
    static bool hasSupportBadge(QWidget* context);
    static void onSupportTapped(QWidget* context);

    // --- terms and privacy ---
    // The first legal document: synchronised, else the cached one, else none. The
    // profile's entries and the registration's consent links open it through here.
    static QCoro::Task<std::optional<Json>> fetchLegalDocumentForDisplay(ApiProvider* api, SettingsProvider* settings);
    static QCoro::Task<> showUserAgreement(QWidget* context);
    static QCoro::Task<> showPrivacyPolicy(QWidget* context);

    // --- language ---
    // The current language's own name, or the catalogue's "System Default".
    static QString languageTileName(QWidget* context);
    static QWidget* buildLanguageTile(QWidget* context);
    // The current code for the picker: the holder's locale code, "system" without one.
    static QString currentLanguageCode(QWidget* context);
    static QCoro::Task<> showLanguagePicker(QWidget* context);
    // "system" removes the chosen language; any other code is chosen. Waits for the
    // change (a failure is ignored), then closes the picker that `row` is in.
    static QCoro::Task<> selectLanguageOption(QWidget* row, QString code);

    // --- theme ---
    // The switch's state: dark mode for the view (false without a settings holder).
    static bool isDarkMode(QWidget* context);
    static void toggleTheme(QWidget* context);

private:
    static QCoro::Task<> showLegalDocument(QWidget* context, bool privacy);
};

}  // namespace nimbara
