#pragma once

#include "app/account/state/discovery_failure_texts.h"
#include "app/backend/envelope/api_response.h"
#include "app/backend/models/notice.h"
#include "app/backend/api/event_stream.h"
#include "app/backend/api/session_ticket.h"
#include "app/shell/settings/change_notifier.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;
class SettingsProvider;
class ZizProvider;

// The app-wide holder of what the service knows about the signed-in user: the
// user record, the membership and its usage, devices, and the data the shop,
// referral and notices features keep here. Every operation runs guarded (30 s,
// failures become `lastError`), never throws to its caller, and notifies after
// every change.
class ApiProvider : public ChangeNotifier {
    Q_OBJECT
public:
    // Operations other features own; each runs on this holder. Until a feature
    // installs its own, the claim answers false, the loads leave their lists.
    struct FeatureOperations {
        std::function<QCoro::Task<>(ApiProvider&)> loadShopData;
        std::function<QCoro::Task<>(ApiProvider&, bool force)> loadBonuses;
        std::function<QCoro::Task<bool>(ApiProvider&, QString name)> claimBonus;
    };

    static constexpr qint64 kDefaultDeviceLimit = 10;
    static constexpr int kAuthStopPolls = 10;
    static constexpr qint64 kAuthStopPollMs = 200;
    static constexpr qint64 kEndpointWaitMs = 4'000;
    static inline const QString kOneStepDeletionText =
        QStringLiteral("This account was registered with a username and is deleted in one step");

    explicit ApiProvider(ApiService& apiService, QObject* parent = nullptr);
    ~ApiProvider() override;

    // Called right after construction by the root view, in this order.
    void attachSettings(SettingsProvider* settings);
    void setZiz(ZizProvider* ziz);
    static void setFeatureOperations(FeatureOperations operations);

    // --- fields (Part names) ---
    ApiService& apiService() const { return *apiService_; }
    SettingsProvider* settings() const;
    ZizProvider* ziz() const;
    const std::optional<Json>& user() const { return user_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool configRefreshPending() const { return configRefreshPending_; }
    const Json& devices() const { return devices_; }
    qint64 deviceLimit() const { return deviceLimit_.value_or(kDefaultDeviceLimit); }
    const Json& orders() const { return orders_; }
    const QString& orderFilter() const { return orderFilter_; }
    qint64 walletBalance() const { return walletBalance_; }
    qint64 clearingBalance() const { return clearingBalance_; }
    qint64 availableBalance() const { return availableBalance_; }
    const QString& walletId() const { return walletId_; }
    const Json& walletTransactions() const { return walletTransactions_; }
    const QString& referralCode() const { return referralCode_; }
    qint64 totalReferrals() const { return totalReferrals_; }
    qint64 activeReferrals() const { return activeReferrals_; }
    qint64 totalEarned() const { return totalEarned_; }
    qint64 pendingRewards() const { return pendingRewards_; }
    const QString& currentTier() const { return currentTier_; }
    const QString& nextTier() const { return nextTier_; }
    qint64 referralsToNextTier() const { return referralsToNextTier_; }
    double conversionRate() const { return conversionRate_; }
    const Json& referrals() const { return referrals_; }
    const Json& downline() const { return downline_; }
    const Json& commissionStats() const { return commissionStats_; }
    const Json& commissionHistory() const { return commissionHistory_; }
    qint64 affiliateTier() const { return affiliateTier_; }
    const Json& rewards() const { return rewards_; }
    const Json& firstCommissionRates() const { return firstCommissionRates_; }
    const Json& referralSummary() const { return referralSummary_; }
    const Json& payout() const { return payout_; }
    qint64 serverCountOffset() const { return serverCountOffset_; }
    const QStringList& referralShortDomains() const { return referralShortDomains_; }
    const Json& products() const { return products_; }
    const std::optional<Json>& membership() const { return membership_; }
    const std::optional<QDateTime>& membershipExpiry() const { return membershipExpiry_; }
    qint64 monthBytes() const { return monthBytes_; }
    qint64 capBytes() const { return capBytes_; }
    bool showWarning() const { return showWarning_; }
    bool overQuota() const { return overQuota_; }
    const QStringList& allowedCountries() const { return allowedCountries_; }
    const QString& resetsAt() const { return resetsAt_; }
    bool membershipLoading() const { return membershipLoading_; }
    const Json& bonuses() const { return bonuses_; }
    bool bonusesLoading() const { return bonusesLoading_; }
    // A copy of the list; the notices themselves are shared values.
    std::vector<Notice> notices() const { return notices_; }
    qint64 unreadNoticeCount() const { return unreadNoticeCount_; }
    bool noticesLoading() const { return noticesLoading_; }
    const Json& servers() const { return servers_; }
    const QString& zoneLabel() const { return zoneLabel_; }
    bool autoZone() const { return autoZone_; }
    bool bonusesLoadedOnce() const { return bonusesLoadedOnce_; }
    const std::optional<QDateTime>& shopRefreshedAt() const { return shopRefreshedAt_; }
    const Json& legalDocuments() const { return legalDocuments_; }

    // --- the session epoch ---
    // Taken before a wait by every operation that keeps account data after it: not
    // current once this holder is gone or the session changed (sign-in, sign-out,
    // deletion, another account), and then the answer is dropped.
    SessionTicket sessionTicket() const { return SessionTicket(*apiService_, this); }

    // --- readings ---
    bool isSignedIn() const;
    bool isRestoredSession() const;
    bool isGuest() const;
    // The user map's "role" is exactly "admin".
    bool isAdmin() const;
    // No usable endpoint: the endpoint store is offline or knows none.
    bool isOffline() const;
    // An identifier holding "@" is sent as an e-mail address.
    static bool looksLikeEmail(const QString& identifier) { return identifier.contains(u'@'); }
    bool isUsernameAccount() const;
    std::optional<QString> username() const;
    std::optional<QString> email() const;
    QString displayName() const;
    QString userId() const;
    std::optional<QString> registrationDate() const;
    bool isMember() const;
    bool isCachedMembershipExpired() const;
    // The user record's "expired_at" as text, else the held expiry as ISO text.
    std::optional<QString> membershipExpiryText() const;
    bool isMembershipExpired() const;
    qint64 monthUsageGigabytes() const { return monthBytes_ / 1'000'000'000; }
    qint64 capGigabytes() const { return capBytes_ / 1'000'000'000; }
    std::optional<QString> token() const;
    // The tunnel's status, none without a connection holder.
    std::optional<QString> tunnelStatus() const;

    // --- session (stored session) ---
    QCoro::Task<bool> refreshSession(bool fast = false);
    QCoro::Task<Json> logout(bool localOnly = false);
    // Puts the fields that sign-out resets back to their defaults; no notification.
    void resetState();

    // --- sign-in, registration, guest account ---
    QCoro::Task<bool> login(QString identifier, QString password, std::optional<QString> loginFailedText = {},
                            std::optional<QString> connectingText = {},
                            std::optional<DiscoveryFailureTexts> discoveryFailureTexts = {});
    QCoro::Task<bool> registerAccount(std::optional<QString> email, QString password, std::optional<QString> code = {},
                                      std::optional<QString> referrer = {}, std::optional<QString> username = {});
    QCoro::Task<bool> sendRegisterCode(QString email, QString password);
    QCoro::Task<bool> createGuestSilently();
    QCoro::Task<> stopTunnelBeforeAuth();
    // {"name", "serial", "system"} of this computer; the fallback identity when it
    // cannot be read.
    static Json collectDeviceInfo();

    // --- password reset and account deletion ---
    QCoro::Task<Json> sendResetCode(QString email, QString newPassword);
    QCoro::Task<bool> resetPassword(QString email, QString code, QString newPassword);
    QCoro::Task<Json> sendDeleteAccountCode(QString password);
    QCoro::Task<bool> deleteEmailAccount(QString code, QString password);
    QCoro::Task<bool> deleteUsernameAccount(QString password);

    // --- devices ---
    QCoro::Task<> loadDevices();
    QCoro::Task<> loadCurrentDevice();
    QCoro::Task<bool> removeDevice(QString serial);

    // --- the user's star rating (api_provider_rating.cpp); nothing is kept ---
    // The stars of the user's rating, none without one or without a session.
    QCoro::Task<std::optional<qint64>> loadMyRating();
    // Sends a rating of `stars`; false without a session or when it was not taken.
    QCoro::Task<bool> submitRating(qint64 stars);

    // --- membership and usage ---
    QCoro::Task<> refreshMembership();
    QCoro::Task<> applyMembership(Json data);
    void applyCachedMembership();
    QCoro::Task<> refreshUserData(bool fast = false);
    // The usage block into the six usage fields (none resets them); answers the
    // over-quota value from before.
    bool applyUsage(const std::optional<Json>& usage);

    // --- engine configuration and zone ---
    QCoro::Task<std::optional<QString>> getEngineConfig();
    QCoro::Task<std::optional<QString>> fetchEngineConfig(bool save = true, bool forceFetch = false);
    QCoro::Task<std::optional<QString>> refreshEngineConfig() { return fetchEngineConfig(true, true); }
    QCoro::Task<> saveEngineConfig(QString base64Config);
    void selectZone(const QString& zone);
    void setZoneLabel(const QString& label);
    void applySavedZone();
    bool isCountryBlocked(const QString& country) const;

    // --- server list (load_servers.cpp) ---
    // The cached list at once, then GET /public/server; a failure keeps the list held.
    QCoro::Task<> loadServers();

    // --- operations of other features (see FeatureOperations) ---
    QCoro::Task<> loadShopData();
    QCoro::Task<> loadBonuses(bool force = false);
    QCoro::Task<bool> claimBonus(QString name);

    // --- notices (api_provider_notices.cpp) ---
    // Each answers whether it worked and shows nothing; the screens decide what to say.
    // The list and the count, single flight; signed out: empties both, no request.
    QCoro::Task<bool> loadNotices();
    QCoro::Task<bool> refreshUnreadCount();
    // True when the notice is (now) read; an id not in the list is false, unsent.
    QCoro::Task<bool> markNoticeRead(QString noticeId);
    // True when nothing is left unread; a count of 0 sends nothing.
    QCoro::Task<bool> markAllNoticesRead();
    // Administrators only, title 5..100 and content 10..5000 after trimming; a
    // published notice is followed by a full reload before this completes.
    QCoro::Task<bool> publishNotice(QString title, QString content);

    // Writers for the features that keep their data here.
    void setBonuses(Json bonuses, bool loading);
    void setLastError(std::optional<QString> text);

private:
    // The guarded works (see api_provider.cpp).
    QCoro::Task<bool> refreshSessionWork(bool fast);
    QCoro::Task<bool> loginWork(QString identifier, QString password, std::optional<QString> loginFailedText,
             std::optional<DiscoveryFailureTexts> discoveryFailureTexts);
    QCoro::Task<bool> registerWork(std::optional<QString> email, std::optional<QString> password,
                std::optional<QString> code, std::optional<QString> referrer,
                std::optional<QString> username);
    QCoro::Task<bool> sendRegisterCodeWork(QString email, QString password);
    QCoro::Task<bool> loadDevicesWork();
    QCoro::Task<bool> loadCurrentDeviceWork();
    QCoro::Task<bool> removeDeviceWork(QString serial);
    QCoro::Task<bool> refreshMembershipWork();
    QCoro::Task<bool> loadServersWork();
    // After a deletion call: `refusal` kept as the error when the service did not take
    // it, else a signed-out holder with cleared caches.
    QCoro::Task<bool> finishAccountDeletion(bool taken, std::optional<QString> refusal);
    void setBusy(bool busy);
    void setMembershipLoading(bool loading);
    Json identityForCall() const;
    QCoro::Task<> clearMembership();
    void setUserFlag(const char* key, Json value);
    void onSettingsChanged();

    ApiService* apiService_;
    QPointer<SettingsProvider> settings_;
    QPointer<ZizProvider> ziz_;
    std::optional<Json> user_;
    bool busy_ = false;
    std::optional<QString> lastError_;
    bool configRefreshPending_ = false;
    Json devices_ = Json::array();
    std::optional<qint64> deviceLimit_;
    Json orders_ = Json::array();
    QString orderFilter_ = QStringLiteral("all");
    qint64 walletBalance_ = 0;
    qint64 clearingBalance_ = 0;
    qint64 availableBalance_ = 0;
    QString walletId_;
    Json walletTransactions_ = Json::array();
    QString referralCode_;
    qint64 totalReferrals_ = 0;
    qint64 activeReferrals_ = 0;
    qint64 totalEarned_ = 0;
    qint64 pendingRewards_ = 0;
    QString currentTier_;
    QString nextTier_;
    qint64 referralsToNextTier_ = 0;
    double conversionRate_ = 0.0;
    Json referrals_ = Json::array();
    Json downline_ = Json::object();
    Json commissionStats_ = Json::object();
    Json commissionHistory_ = Json::array();
    qint64 affiliateTier_ = 1;
    Json rewards_ = Json::array();
    Json firstCommissionRates_ = Json::array();
    Json referralSummary_ = Json::object();
    Json payout_ = Json::object();
    qint64 serverCountOffset_ = 50;
    QStringList referralShortDomains_;
    Json products_ = Json::array();
    std::optional<Json> membership_;
    std::optional<QDateTime> membershipExpiry_;
    qint64 monthBytes_ = 0;
    qint64 capBytes_ = 0;
    bool showWarning_ = false;
    bool overQuota_ = false;
    QStringList allowedCountries_;
    QString resetsAt_;
    bool membershipLoading_ = false;
    Json bonuses_ = Json::array();
    bool bonusesLoading_ = false;
    std::vector<Notice> notices_;
    qint64 unreadNoticeCount_ = 0;
    bool noticesLoading_ = false;
    quint64 noticesLoad_ = 0;  // the latest notice load, which owns noticesLoading_
    Json servers_ = Json::array();
    QString zoneLabel_ = QStringLiteral("All");
    bool autoZone_ = true;
    bool bonusesLoadedOnce_ = false;
    std::optional<QDateTime> shopRefreshedAt_;
    Json legalDocuments_ = Json::array();

    EventStream<std::optional<Json>>::Subscription userSubscription_;
    EventStream<std::vector<Json>>::Subscription deviceSubscription_;
    EventStream<std::vector<Json>>::Subscription orderSubscription_;
    QMetaObject::Connection settingsConnection_;
};

}  // namespace nimbara
