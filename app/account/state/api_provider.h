#pragma once

#include "app/account/state/discovery_failure_texts.h"
#include "app/backend/envelope/api_response.h"
#include "app/backend/models/notice.h"
#include "app/backend/api/event_stream.h"
#include "app/backend/api/session_ticket.h"
#include "app/shell/settings/change_notifier.h"
#include "platform/seams/async.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;
class SettingsProvider;
class TunnelControl;

// The app-wide holder of what the service knows about the signed-in user: the
// user record, the membership and its usage, devices, and the data the shop,
// referral and notices features keep here. Every operation runs guarded (30 s,
// failures become `lastError`), never throws to its caller, and notifies after
// every change.
//
// The root view owns this holder and may go while an operation waits (the window
// closes). So every operation takes a QPointer to the holder (or a session ticket,
// which reads gone too) before its first wait and checks it after every wait before
// touching a member; a loading flag given to a guarded call is busyWriter() or
// membershipLoadingWriter() (or the call goes through runBusy()), never a lambda
// capturing `this`. A holder that is gone
// gets no write, no signal and no callback; the operation ends answering failure.
class ApiProvider : public ChangeNotifier {
    Q_OBJECT
public:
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
    void setZiz(TunnelControl* ziz);

    // --- fields (Part names) ---
    ApiService& apiService() const { return *apiService_; }
    SettingsProvider* settings() const;
    TunnelControl* ziz() const;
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
    qint64 totalReferrals() const { return totalReferrals_; }
    qint64 activeReferrals() const { return activeReferrals_; }
    qint64 totalEarned() const { return totalEarned_; }
    qint64 pendingRewards() const { return pendingRewards_; }
    const QString& currentTier() const { return currentTier_; }
    const QString& nextTier() const { return nextTier_; }
    qint64 referralsToNextTier() const { return referralsToNextTier_; }
    double conversionRate() const { return conversionRate_; }
    const Json& referrals() const { return referrals_; }
    // The referral answers are shared with the service's last good answers: an
    // answer reused within its freshness is the same value, neither copied nor
    // applied again.
    const Json& downline() const { return downline_ ? *downline_ : emptyObject(); }
    const Json& commissionStats() const { return commissionStats_ ? *commissionStats_ : emptyObject(); }
    const Json& commissionHistory() const { return commissionHistory_ ? *commissionHistory_ : emptyArray(); }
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
    const std::vector<Notice>& notices() const { return notices_; }
    qint64 unreadNoticeCount() const { return unreadNoticeCount_; }
    bool noticesLoading() const { return noticesLoading_; }
    const Json& servers() const { return servers_; }
    const QString& zoneLabel() const { return zoneLabel_; }
    bool autoZone() const { return autoZone_; }
    bool bonusesLoadedOnce() const { return bonusesLoadedOnce_; }
    const std::optional<QDateTime>& shopRefreshedAt() const { return shopRefreshedAt_; }
    const Json& legalDocuments() const { return legalDocuments_; }

    // Other names of the fields above, as the shop, wallet and referral screens
    // read them.
    bool isLoading() const { return busy_; }
    std::optional<QString> sessionToken() const { return token(); }
    qint64 balance() const { return walletBalance_; }
    const Json& transactions() const { return walletTransactions_; }
    // Counted up whenever the list is replaced by another one (a load that brings the
    // same list again leaves it): a page tells a new list from the one it shows
    // without comparing them.
    quint64 ordersRevision() const { return ordersRevision_; }
    quint64 transactionsRevision() const { return transactionsRevision_; }
    const Json& downlineData() const { return downline(); }
    const Json& rewardTiers() const { return rewards_; }
    const Json& payoutSettings() const { return payout_; }
    const QStringList& shortDomains() const { return referralShortDomains_; }
    bool isLoadingBonuses() const { return bonusesLoading_; }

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
    // Work that must run while the session still holds (a checkout cancels its unpaid
    // order): logout() awaits each hook first, at most kSignOutHookMs each.
    using SignOutHook = std::function<QCoro::Task<>()>;
    static constexpr qint64 kSignOutHookMs = 5'000;
    int addSignOutHook(SignOutHook hook);
    void removeSignOutHook(int id);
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

    // --- the shop's plans and bonuses (api_provider_shop.cpp) ---
    // Every load below completes normally: a failure is logged, or kept in
    // lastError where the load says so, and what the holder had stays.

    // Plans and bonuses from memory or the settings' cache at once; what is in
    // neither is fetched; then a refresh (see refreshShopData), which is awaited
    // only while the plans lack the two-year plan.
    QCoro::Task<> loadShopData();
    // One network refresh of both lists, single flight: an unforced call joins the
    // running one, or does nothing within 5 minutes of the last; a forced one waits
    // for the running one and then refreshes.
    QCoro::Task<> refreshShopData(bool force = false);
    // The plans (the public product list) into `products` and the settings' cache.
    QCoro::Task<> loadProducts();
    // The bonus list into `bonuses` and the settings' cache.
    QCoro::Task<> fetchShopBonuses();
    // Some element is a map whose "period" is the number 730.
    static bool hasTwoYearPlan(const Json& products);
    // When the last shop refresh ended (shopRefreshedAt) is kept across sign-out.

    // --- bonuses (api_provider_bonuses.cpp) ---
    // The bonus list: the public one signed out (cached in the settings when not
    // empty), the account's own signed in. isLoadingBonuses() is set meanwhile.
    // `force` changes nothing: every call fetches (GET /bonus answers from the
    // start-up batch for 30 s).
    QCoro::Task<> loadBonuses(bool force = false);
    // Claims a bonus by name ("welcome_bonus", "refer_bonus", "share_bonus"):
    // true when the service took it. Signed out: false, nothing sent. The claim is
    // sent once (never again after it may have reached the service); the bonuses
    // and the membership are reloaded before this completes, also after a refusal.
    QCoro::Task<bool> claimBonus(QString name);

    // --- orders (api_provider_orders.cpp) ---
    // The account's orders into `orders` (busy meanwhile); a failure keeps the
    // list and sets lastError. A rate limit or failure with an earlier list is
    // answered by the service from it, marked "fromCache", and still counts as a
    // failure here. Each order map: {"id", "product_id", "amount", "status",
    // "payment_methods", "pk"?, "created_at"?, "updated_at"?, "product_name"?,
    // "price"?}; status "pending", "completed", "cancelled" or "refunded".
    QCoro::Task<> loadOrders();
    // DELETE /order/<id> (sent once), then the list again: true when the service
    // cancelled it; false with lastError on any failure (an empty id is refused
    // without a request).
    QCoro::Task<bool> cancelOrder(QString orderId);
    // The orders page's status filter ("all", "completed" or "pending"): kept here so
    // that it outlives the page; back to "all" at sign-out.
    void setOrderFilter(const QString& filter);
    // "all": the list itself; else the orders whose "status" is exactly the filter.
    Json filteredOrders() const;

    // --- wallet (api_provider_wallet.cpp) ---
    // walletBalance, clearingBalance, availableBalance and walletId (GET /wallet),
    // then walletTransactions (POST /wallet), busy meanwhile; each half keeps its
    // values when its answer fails. A time-out or an unreadable value sets
    // lastError "Failed to load wallet data". Amounts in cents; each transaction
    // a map {"id", "type", "amount", "reason", "reference", "created_at"}, any of
    // them possibly absent.
    QCoro::Task<> loadWallet();
    // The same when this session's figures are missing or older than the account
    // data's freshness window (the shop and the checkout open with it); joins a
    // running one.
    QCoro::Task<> loadWalletIfStale();
    // The wallet figures came in for this session.
    bool walletKnown() const;

    // --- referral programme (api_provider_referral.cpp) ---
    // Each load shows the settings' cached copy first (while the holder has none),
    // then replaces it with the service's answer; answers are reused for 5 minutes
    // per resource. A failed answer keeps what the holder has; lastError is set
    // only when a step fails outright (a refused rule, a time-out).

    // referralCode and affiliateTier (GET /affiliate); busy meanwhile. Without an
    // answer the user's own code stands in, else lastError "Failed to load
    // referral code".
    QCoro::Task<> loadAffiliateInfo();
    // shortDomains from the referral rule; failures are ignored; notifies only
    // when the list changed.
    QCoro::Task<> loadShortDomains();
    // rewardTiers, payoutSettings, firstCommissionRates and serverCountOffset
    // from the cached rule at once, then from the rule (fetched once per process;
    // a failed fetch keeps what is held), then commissionStats (GET /commission).
    QCoro::Task<> loadCommissionStats();
    // commissionStats and commissionHistory (GET and POST /commission); `force`
    // asks the service even within 5 minutes of the last answer.
    QCoro::Task<> loadCommissionHistory(bool force = false);
    // downlineData (POST /affiliate with the affiliate tier as depth); busy is not
    // set, lastError is cleared when it starts.
    QCoro::Task<> loadDownline();
    // referralSummary (POST /affiliate without a depth): the answer's keys, each
    // value as text.
    QCoro::Task<> loadReferralStats();
    // Fetches the rule once for the shop's display prices; the outcome is ignored.
    QCoro::Task<> preloadRule();

    // The referral code: the loaded one, else the user's own ("referral_code",
    // else "code"), else "..." while busy, else empty.
    QString referralCode() const;
    // Level index (0 = direct referrals) to the number of entries of that level.
    std::map<int, qint64> downlineCountsByLevel() const;
    // Level index to the entries created since the start of the current UTC month.
    std::map<int, qint64> downlineNewThisMonthByLevel() const;
    int rewardTierCount() const { return static_cast<int>(rewards_.size()); }
    // round(first rate x 100), none without first commission rates.
    std::optional<qint64> firstCommissionPercent() const;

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

    // --- support tickets (api_provider_tickets.cpp); nothing is kept here ---
    // The ticket maps, or none when they could not be had: a failure (its text kept
    // as the last error), or an answer for a session that ended meanwhile.
    QCoro::Task<std::optional<Json>> getSupportTickets();
    // The new ticket's map, or none when the service took it without one. A refusal
    // or failure throws TicketRequestError with the service's (or the local) message.
    QCoro::Task<std::optional<Json>> submitSupportTicket(QString subject, QString content);
    // {"success": true}, or {"success": false, "error": text}; never throws. A ticket
    // id that is not positive is refused without a request.
    QCoro::Task<Json> replyToTicket(qint64 ticketId, QString reply);

    // --- legal documents (api_provider_legal.cpp) ---
    // The complete documents from the service, saved; else the saved ones. Callers
    // that come while one runs share it.
    QCoro::Task<Json> syncLegalDocuments();
    // The synchronisation itself. An answer that comes after the session changed is
    // given to the caller but neither saved nor kept here.
    QCoro::Task<Json> fetchLegalDocuments();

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
    // The engine configuration the host and the system keep goes with the account.
    void forgetEngineConfigOnHost();
    void setBusy(bool busy);
    void setMembershipLoading(bool loading);
    // The two flags as a guarded call's loading writer: a write that comes after this
    // holder went is dropped.
    std::function<void(bool)> busyWriter();
    std::function<void(bool)> membershipLoadingWriter();
    // Runs `work` as a guarded call (30 s, no message) with `busy` up meanwhile,
    // raising it clearing lastError unless `keepsError`; answers the failure text,
    // none after a success. The holder may go away meanwhile.
    QCoro::Task<std::optional<QString>> runBusy(std::function<QCoro::Task<bool>()> work, bool keepsError = false);
    // Empties what belongs to one account in this holder: orders, wallet, payout
    // settings, the referral figures of the account, its bonus list, devices and
    // notices (sign-out, deletion, another account).
    void clearAccountData();
    // The account the data was held for ended (another identity, or none): every
    // figure and per-account cache goes, here, in the service and on disk, and
    // answers still on their way are dropped.
    void onAccountChanged();
    // The mark request of markNoticeRead, one per notice at a time.
    QCoro::Task<bool> sendNoticeMark(QString noticeId);
    QCoro::Task<> shopRefreshWork();
    QCoro::Task<bool> loadOrdersWork();
    QCoro::Task<bool> cancelOrderWork(QString orderId);
    QCoro::Task<bool> loadWalletWork();
    QCoro::Task<bool> loadAffiliateInfoWork();
    QCoro::Task<bool> fetchReferralRule();
    QCoro::Task<> refreshCommissionStats();
    // Answer whether a figure changed.
    QCoro::Task<bool> loadCommissionHistoryWork(bool force);
    QCoro::Task<bool> loadDownlineWork();
    QCoro::Task<bool> loadReferralStatsWork();
    void applyReferralRule(const Json& record);
    Json identityForCall() const;
    QCoro::Task<> clearMembership();
    // The settings' cached membership may be this session's (see SessionMark).
    bool cachedMembershipIsThisSessions(const std::optional<QString>& mark) const;
    void setUserFlag(const char* key, Json value);
    void onSettingsChanged();

    ApiService* apiService_;
    std::vector<std::pair<int, SignOutHook>> signOutHooks_;
    int nextSignOutHook_ = 0;
    QPointer<SettingsProvider> settings_;
    QPointer<QObject> zizAlive_;  // the connection holder can go first
    TunnelControl* ziz_ = nullptr;
    std::optional<Json> user_;
    // Whose account data this holder holds (none: nobody's).
    std::optional<QString> dataOwner_;
    bool busy_ = false;
    std::optional<QString> lastError_;
    bool configRefreshPending_ = false;
    Json devices_ = Json::array();
    std::optional<qint64> deviceLimit_;
    Json orders_ = Json::array();
    quint64 ordersRevision_ = 0;
    QString orderFilter_ = QStringLiteral("all");
    qint64 walletBalance_ = 0;
    qint64 clearingBalance_ = 0;
    qint64 availableBalance_ = 0;
    QString walletId_;
    Json walletTransactions_ = Json::array();
    quint64 transactionsRevision_ = 0;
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
    static const Json& emptyObject();
    static const Json& emptyArray();
    std::shared_ptr<const Json> downline_;           // none: an empty object
    std::shared_ptr<const Json> commissionStats_;    // none: an empty object
    std::shared_ptr<const Json> commissionHistory_;  // none: an empty array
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
    // The mark of each notice in flight, by session epoch and notice id.
    std::map<std::pair<quint64, QString>, SingleFlight<bool>> noticeMarks_;
    Json servers_ = Json::array();
    QString zoneLabel_ = QStringLiteral("All");
    bool autoZone_ = true;
    bool bonusesLoadedOnce_ = false;
    std::optional<QDateTime> shopRefreshedAt_;
    SingleFlight<void> shopRefresh_;
    SingleFlight<void> walletRefresh_;
    std::optional<qint64> walletLoadedAtMs_;  // monotonic, in session walletLoadedEpoch_
    quint64 walletLoadedEpoch_ = 0;
    Json legalDocuments_ = Json::array();
    SingleFlight<Json> legalSync_;

    EventStream<std::optional<Json>>::Subscription userSubscription_;
    EventStream<std::vector<Json>>::Subscription deviceSubscription_;
    EventStream<std::vector<Json>>::Subscription orderSubscription_;
    QMetaObject::Connection settingsConnection_;
};

}  // namespace nimbara
