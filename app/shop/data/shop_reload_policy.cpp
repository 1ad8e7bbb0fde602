/*
 * Decides when the shop's data is loaded again and asks the view to rebuild once it has arrived.
 * First frame, resume, route change and explicit reload mostly end in refreshIfStale, which weighs
 * missing data, a changed identity and the time since the last load. Resume and route changes are
 * ignored until firstFrameLoad has run. The policy and the provider may both go away during a
 * wait, so the coroutines test them again before using them.
 */
#include "app/shop/data/shop_reload_policy.h"

#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "platform/seams/time_source.h"

#include <QPointer>

namespace nimbara {

namespace {

// Shared by all instances and used up by the first resume that acts on it.
bool g_reloadShopOnResume = false;

// Who is signed in, as the shop tells one identity from another.
QString identityOf(const std::optional<Json>& user) {
    // The first of the three fields that has a text wins. Users with none of them all get the same
    // fixed name and cannot be told apart.
    if (user && user->is_object())
        for (const char* key : {"id", "uuid", "email"})
            if (std::optional<QString> value = fields::optionalText(*user, key)) return *value;
    return QStringLiteral("authenticated");
}

qint64 monotonicNow() { return TimeSource::instance().monotonicMs(); }

}  // namespace

ShopReloadPolicy::ShopReloadPolicy(std::function<ApiProvider*()> lookup, std::function<bool()> shown,
                                   std::function<void()> rebuild, QObject* parent)
    : QObject(parent), lookup_(std::move(lookup)), shown_(std::move(shown)), rebuild_(std::move(rebuild)) {}

bool ShopReloadPolicy::reloadShopOnResume() { return g_reloadShopOnResume; }

void ShopReloadPolicy::setReloadShopOnResume(bool reload) { g_reloadShopOnResume = reload; }

void ShopReloadPolicy::rebuildIfShown() {
    if (shown_()) rebuild_();
}

QCoro::Task<> ShopReloadPolicy::refreshIfStale(bool force) {
    const QPointer<ShopReloadPolicy> self(this);
    const QPointer<ApiProvider> holder(lookup_());
    if (!holder) co_return;
    const bool signedIn = holder->isSignedIn();
    // Forgetting the identity on sign-out makes the next sign-in count as a change, even to the
    // same account.
    if (!signedIn) lastIdentity_.reset();
    const QString identity = identityOf(holder->user());
    // Being forced counts as a change only while signed in, so a forced reload without an account
    // skips membership and wallet.
    const bool identityChanged = signedIn && (force || lastIdentity_ != identity);
    const Json& products = holder->products();
    const bool missingTwoYearPlan = !products.empty() && !ApiProvider::hasTwoYearPlan(products);
    // Nothing is loaded when products and bonuses are both there, the identity is the same and the
    // two-year plan is present.
    if (!force && !products.empty() && !holder->bonuses().empty() && !identityChanged && !missingTwoYearPlan)
        co_return;
    // The time limit holds back only plain repeats, such as when the bonuses stay empty after a
    // load; a new identity or a missing plan passes it.
    if (!force && !identityChanged && !missingTwoYearPlan && lastReloadMs_ &&
        monotonicNow() - *lastReloadMs_ < kThrottleMs)
        co_return;
    // Set before the wait, so the limit already applies to calls made while this load is running.
    lastReloadMs_ = monotonicNow();
    co_await holder->loadShopData();
    if (!self || !holder) co_return;
    if (missingTwoYearPlan) {
        co_await holder->refreshShopData(false);
        if (!self || !holder) co_return;
    }
    if (identityChanged) {
        co_await holder->refreshMembership();
        if (!self || !holder) co_return;
        // The checkout's balance tile reads the wallet's figures: they come with the
        // account's other data, not only from the wallet page.
        co_await holder->loadWalletIfStale();
        if (!self || !holder) co_return;
        // Stored only after all the account's data was requested; a run that ends earlier leaves
        // the change to be noticed again.
        lastIdentity_ = identity;
    }
    rebuildIfShown();
}

QCoro::Task<> ShopReloadPolicy::reloadOnResume() {
    if (!initialLoadStarted_ || !shown_()) co_return;
    if (g_reloadShopOnResume) {
        // Cleared before the wait, so another resume during the bonus load does not start it a
        // second time.
        g_reloadShopOnResume = false;
        co_await reloadBonusesAfterShare();
    } else {
        co_await refreshIfStale(false);
    }
}

QCoro::Task<> ShopReloadPolicy::reloadBonusesAfterShare() {
    const QPointer<ShopReloadPolicy> self(this);
    const QPointer<ApiProvider> holder(lookup_());
    if (!holder) co_return;
    co_await holder->loadBonuses(true);
    if (self) rebuildIfShown();
}

QCoro::Task<> ShopReloadPolicy::reload() {
    const QPointer<ShopReloadPolicy> self(this);
    if (const QPointer<ApiProvider> holder(lookup_()); holder) {
        co_await holder->refreshShopData(true);
        if (!self) co_return;
    }
    co_await refreshIfStale(true);
}

void ShopReloadPolicy::onRouteChanged(const QString& location) {
    if (!initialLoadStarted_ || !shown_()) return;
    // Only entering the shop from outside counts: "/account" to "/shop" refreshes, "/shop" to
    // "/shop/plans" does not, and the first location seen is just remembered.
    if (location.startsWith(QLatin1String("/shop")) && lastLocation_ &&
        !lastLocation_->startsWith(QLatin1String("/shop")))
        refreshIfStale(false);
    lastLocation_ = location;
}

// Awaits work started elsewhere and then rebuilds, unless the policy was destroyed in the
// meantime.
QCoro::Task<> ShopReloadPolicy::rebuildAfter(QCoro::Task<> task) {
    const QPointer<ShopReloadPolicy> self(this);
    co_await std::move(task);
    if (self) rebuildIfShown();
}

void ShopReloadPolicy::firstFrameLoad() {
    // QCoro tasks start running when called, so the shop data and the rule load side by side
    // without being awaited here.
    refreshIfStale(false);
    if (ApiProvider* holder = lookup_()) rebuildAfter(holder->preloadRule());
    initialLoadStarted_ = true;
}

}  // namespace nimbara
