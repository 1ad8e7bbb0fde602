#pragma once

#include "app/shell/settings/change_notifier.h"
#include "platform/seams/async.h"
#include "platform/seams/time_source.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

enum class ThemeMode { system, light, dark };

class SettingsSaveWatch;

// A UI locale as the user chose it: a language and, optionally, a region.
struct UiLocale {
    QString languageCode;
    QString regionCode;  // empty when none
    bool operator==(const UiLocale&) const = default;
};

// "zh_SG" gives language zh with region SG; a code without "_" gives the language
// alone; parts after the second are ignored.
UiLocale parseLocaleCode(const QString& code);

// The app-wide holder of the user's settings (theme, language, route mode, zone,
// service-log reveal), the device identity, the app version and the caches other
// features keep between runs. It is the only writer of its preference keys.
// Created with no arguments; loading every stored value starts at once, and
// ready() tells when it has ended.
//
// Maps and lists are JSON values: an object for a map, an array of objects for a
// list of maps. Fields change and listeners are notified before the store is
// written, except where noted.
class SettingsProvider : public ChangeNotifier {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit SettingsProvider(QObject* parent = nullptr);
    ~SettingsProvider() override;

    // Where the route mode goes besides this holder (the API client's route-mode
    // header). Called on load and by setRouteModeGlobal. Process-wide.
    static void setRouteModeSink(std::function<void(bool)> sink);

    // Fields.
    ThemeMode themeMode() const { return themeMode_; }
    bool hasThemePreference() const { return hasThemePreference_; }
    const std::optional<UiLocale>& locale() const { return locale_; }
    const QString& appVersion() const { return appVersion_; }
    int serviceLogTapCount() const { return serviceLogTapCount_; }
    bool showServiceLogs() const { return showServiceLogs_; }
    bool routeModeGlobal() const { return routeModeGlobal_; }
    // {"name", "serial", "system"}; none until loaded.
    const std::optional<Json>& deviceInfo() const { return deviceInfo_; }
    const std::optional<QString>& encodedConfig() const { return encodedConfig_; }
    const std::optional<QDateTime>& encodedConfigSavedAt() const { return encodedConfigSavedAt_; }
    const std::optional<Json>& serverList() const { return serverList_; }
    const std::optional<QString>& selectedZone() const { return selectedZone_; }
    const std::optional<QString>& membershipExpiredAt() const { return membershipExpiredAt_; }
    const std::optional<Json>& cachedMembership() const { return cachedMembership_; }
    const std::optional<Json>& cachedProducts() const { return cachedProducts_; }
    const std::optional<Json>& cachedBonuses() const { return cachedBonuses_; }
    const std::optional<Json>& referralRules() const { return referralRules_; }
    // The large account caches are read from their files on first use: nothing
    // before the first frame needs them.
    const std::optional<Json>& downlineData() const;
    const std::optional<Json>& commissionStats() const { return commissionStats_; }
    const std::optional<Json>& commissionHistory() const;
    const std::optional<Json>& referralStats() const { return referralStats_; }
    const std::optional<Json>& supportTickets() const { return supportTickets_; }
    // Ticket id to the ISO-8601 time it was last seen; a copy.
    std::map<QString, QString> ticketLastSeen() const { return ticketLastSeen_; }

    // Readings.
    // Completes when loading has ended (also after a failure); any number of
    // callers may await it.
    QCoro::Task<> ready() const;
    bool isReady() const { return readyOutcome_->done; }
    // "v1.2.3", or "" before the version is known.
    QString versionLabel() const;
    // For the system theme, the platform's brightness decides.
    bool isDarkMode(const QWidget* context = nullptr) const;
    // The chosen locale, else the platform's, in canonical form ("in_BU" gives
    // "id_MM"): language, then "_" and region when there is one; never a script.
    QString localeCode() const;
    bool hasCachedMembership() const { return cachedMembership_.has_value(); }
    bool hasCachedProducts() const;
    bool hasCachedCommissionHistory() const;
    // True without an expiry, for one that does not parse, or once it has passed.
    // Service times without a zone are UTC; an offset is honoured.
    bool isMembershipExpired() const;
    // True without a configuration or save time, or when it was saved more than
    // 24 h ago (exactly 24 h is still fresh).
    bool isEngineConfigStale() const;

    // Operations. A value that does not reach the preference file is no failure:
    // the new value holds in memory and the store logs the first such write.
    QCoro::Task<> loadAll();
    QCoro::Task<> setThemeMode(ThemeMode mode);
    // Dark when the theme is not dark (system counts as not dark), else light; the
    // write is not waited for.
    void toggleTheme();
    // Writes first, then changes the locale and notifies. None follows the system.
    QCoro::Task<> setLanguage(std::optional<QString> code);
    // Five taps, each within 2 s of the previous one, reveal the service log. The
    // count and the reveal are visible as soon as the call returns; listeners are
    // notified after the write.
    QCoro::Task<> countServiceLogTap();
    QCoro::Task<> setRouteModeGlobal(bool global);
    QCoro::Task<> setSelectedZone(std::optional<QString> zone);
    // Saving the same text again keeps the time of its first save.
    QCoro::Task<> saveEncodedConfig(QString base64Config);
    // A map without "expired_at" keeps the previous expiry.
    QCoro::Task<> saveMembership(Json membership);
    QCoro::Task<> clearMembership();
    // Keeps the newest seen time per ticket; write failures are ignored.
    QCoro::Task<> markTicketSeen(QString ticketId, QString seenAt);
    // The cached legal documents, or none; never fails.
    QCoro::Task<std::optional<Json>> loadLegalDocuments();
    // Caches the documents when every one has a user agreement and a privacy
    // policy; answers whether it did. Never fails.
    QCoro::Task<bool> saveLegalDocuments(Json documents);
    // Drops the signed-in user's caches (see the key registry), the referral and
    // commission figures included; the theme, language, route mode, ticket
    // last-seen map, device identity, version and tap count stay.
    QCoro::Task<> clearAll();
    // Drops the caches of one account's own figures (its bonus list, referral
    // statistics, commission statistics and history, downline, support tickets),
    // values first: the account they were kept for ended.
    QCoro::Task<> clearAccountCaches();
    // The files that keep the account's large caches (the commission history and
    // the downline) out of the preference file, beside it.
    static QStringList accountCacheFiles();
    // The file of the cache under preference key `key`; empty for a key kept in the
    // preference file.
    static QString accountCacheFile(const QString& key);

    // Plain cache saves: field, notify, then the JSON text under the field's key.
    QCoro::Task<> saveCachedProducts(Json products);
    QCoro::Task<> saveCachedBonuses(Json bonuses);
    QCoro::Task<> saveServerList(Json servers);
    QCoro::Task<> saveSupportTickets(Json tickets);
    QCoro::Task<> saveCommissionHistory(Json history);
    QCoro::Task<> saveReferralRules(Json rules);
    QCoro::Task<> saveReferralStats(Json stats);
    QCoro::Task<> saveCommissionStats(Json stats);
    QCoro::Task<> saveDownline(Json downline);

signals:
    // A save did not reach the disk: once per episode, which ends when a write of
    // the preference store reaches the file again (and with it the values kept in
    // memory meanwhile).
    void savesFailed();

private:
    enum class JsonShape { object, listOfObjects };

    QCoro::Task<> loadVersion();
    QCoro::Task<> loadTheme();
    QCoro::Task<> loadLanguage();
    QCoro::Task<> loadDeviceIdentity();
    QCoro::Task<> loadFlags();
    QCoro::Task<> loadEngineConfig();
    QCoro::Task<> loadJson(QString key, JsonShape shape, std::optional<Json> SettingsProvider::*field);
    QCoro::Task<> loadSelectedZone();
    QCoro::Task<> loadMembershipExpiry();
    QCoro::Task<> loadTicketLastSeen();
    QCoro::Task<> saveCache(QString key, Json value, std::optional<Json> SettingsProvider::*field);
    // The large caches: a file of their own each (an earlier build's value under the
    // preference key moves there).
    // Read once, on the first look: `field` from its file (or from the preference
    // key of an earlier build, moved to the file).
    const std::optional<Json>& fileCache(const QString& key, JsonShape shape, std::optional<Json> SettingsProvider::*field) const;
    void loadFileCache(const QString& key, JsonShape shape, std::optional<Json> SettingsProvider::*field);
    bool& fileCacheRead(std::optional<Json> SettingsProvider::*field);
    void saveFileCache(const QString& key, Json value, std::optional<Json> SettingsProvider::*field);
    // The values in memory go and are not read again (the files go with the caller).
    void forgetFileCaches();
    void removeFileCaches();

    ThemeMode themeMode_ = ThemeMode::system;
    bool hasThemePreference_ = false;
    std::optional<UiLocale> locale_;
    QString appVersion_;
    int serviceLogTapCount_ = 0;
    bool showServiceLogs_ = false;
    bool routeModeGlobal_ = false;
    Timer tapResetTimer_;
    std::optional<Json> deviceInfo_;
    std::shared_ptr<detail::Outcome<void>> readyOutcome_ = std::make_shared<detail::Outcome<void>>();
    std::optional<QString> encodedConfig_;
    std::optional<QDateTime> encodedConfigSavedAt_;
    std::optional<Json> serverList_;
    std::optional<QString> selectedZone_;
    std::optional<QString> membershipExpiredAt_;
    std::optional<Json> cachedMembership_;
    std::optional<Json> cachedProducts_;
    std::optional<Json> cachedBonuses_;
    std::optional<Json> referralRules_;
    std::optional<Json> downlineData_;
    bool downlineRead_ = false;
    std::optional<Json> commissionStats_;
    std::optional<Json> commissionHistory_;
    bool commissionHistoryRead_ = false;
    std::optional<Json> referralStats_;
    std::optional<Json> supportTickets_;
    std::map<QString, QString> ticketLastSeen_;
    std::shared_ptr<SettingsSaveWatch> saveWatch_;
};

}  // namespace nimbara
