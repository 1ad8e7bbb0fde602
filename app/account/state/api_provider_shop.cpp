// The shop's plans and bonuses: the cached lists at once, then one network refresh
// at a time, at most every five minutes unless forced.
#include "app/account/state/api_provider.h"

#include "app/account/state/answer_reading.h"
#include "app/account/state/bonus_calls.h"
#include "app/account/state/shop_calls.h"
#include "app/backend/api/result_map.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"

#include <exception>
#include <utility>

namespace nimbara {

namespace {

constexpr qint64 kShopRefreshMs = 300'000;
constexpr double kTwoYearDays = 730.0;

void logShop(const QString& line) { logEvent(line, QStringLiteral("ApiProvider")); }

// The elements of a list, each map as it is and anything else as an empty map.
Json mapsOf(const Json& list) {
    Json maps = Json::array();
    for (const Json& element : list) maps.push_back(element.is_object() ? element : Json::object());
    return maps;
}

// Handed to shopRefresh_.run() just to wait for the refresh already running; it does nothing of
// its own.
QCoro::Task<> nothing() { co_return; }

}  // namespace

// A period matches only at exactly 730 days, whether sent as 730 or 730.0; a plan of 731 isn't
// counted.
bool ApiProvider::hasTwoYearPlan(const Json& products) {
    if (!products.is_array()) return false;
    for (const Json& product : products) {
        if (!product.is_object()) continue;
        const auto period = product.find("period");
        if (period != product.end() && period->is_number() && period->get<double>() == kTwoYearDays) return true;
    }
    return false;
}

QCoro::Task<> ApiProvider::loadProducts() {
    const QPointer<ApiProvider> self(this);
    try {
        const Json result = co_await ShopCalls::getShopProducts(*apiService_);
        if (!self || answer::code(result) != 0) co_return;
        const Json* data = answer::data(result);
        Json list = data && data->is_array() ? mapsOf(*data) : Json::array();
        // Code 0 with no usable list empties products_, but the saved copy is written only from a
        // non-empty list. Listeners hear of the new plans after the save has ended, not before.
        products_ = list;
        if (settings_ && !list.empty()) {
            co_await settings_->saveCachedProducts(std::move(list));
            if (!self) co_return;
        }
        notifyListeners();
    } catch (const std::exception& error) {
        logShop(QStringLiteral("Error loading products: ") + results::errorText(error));
    }
}

QCoro::Task<> ApiProvider::fetchShopBonuses() {
    // Signed in, the list is the account's own.
    const SessionTicket ticket = sessionTicket();
    try {
        const Json result = co_await BonusCalls::getBonuses(*apiService_);
        if (!ticket || answer::code(result) != 0) co_return;
        const Json* data = answer::data(result);
        if (!data) co_return;
        // Two shapes are accepted: the list itself as data, or an object with it under bonuses.
        // Any other leaves an empty list, which clears bonuses_ but not the cache.
        Json list = Json::array();
        if (data->is_array()) {
            list = mapsOf(*data);
        } else if (data->is_object()) {
            const auto bonuses = data->find("bonuses");
            if (bonuses != data->end() && bonuses->is_array()) list = mapsOf(*bonuses);
        }
        bonuses_ = list;
        if (settings_ && !list.empty()) {
            co_await settings_->saveCachedBonuses(std::move(list));
            if (!ticket) co_return;
        }
        notifyListeners();
    } catch (const std::exception& error) {
        logShop(QStringLiteral("Error loading bonuses: ") + results::errorText(error));
    }
}

QCoro::Task<> ApiProvider::shopRefreshWork() {
    const QPointer<ApiProvider> self(this);
    // A QCoro::Task starts running when it is created, so both loads are under way before the
    // first wait and the pair takes about as long as the slower one.
    auto products = loadProducts();
    auto bonuses = fetchShopBonuses();
    co_await std::move(products);
    co_await std::move(bonuses);
    // Both loads handle their own errors, so this time is set after a failed refresh too, and the
    // next unforced one waits out the interval as well.
    if (self) self->shopRefreshedAt_ = nowUtc();
}

QCoro::Task<> ApiProvider::refreshShopData(bool force) {
    const QPointer<ApiProvider> self(this);
    // An unforced call is content with the refresh already running. A forced one waits for it and
    // then goes on to ask for its own.
    if (shopRefresh_.running()) {
        co_await shopRefresh_.run(&nothing);
        if (!self || !force) co_return;
    }
    // After the clock went back the age is negative: that refresh counts as old.
    const qint64 age = shopRefreshedAt_ ? nowUtc().toMSecsSinceEpoch() - shopRefreshedAt_->toMSecsSinceEpoch() : -1;
    // An age of 299999 ms returns here and 300000 refreshes; -1, for never refreshed, goes on too.
    if (!force && age >= 0 && age < kShopRefreshMs) co_return;
    QCoro::Task<> refresh = shopRefresh_.run([this] { return shopRefreshWork(); });
    co_await std::move(refresh);
}

QCoro::Task<> ApiProvider::loadShopData() {
    const QPointer<ApiProvider> self(this);
    bool present = false;
    std::optional<QCoro::Task<>> productLoad;
    std::optional<QCoro::Task<>> bonusLoad;
    if (!products_.empty()) {
        present = true;
    } else if (settings_ && settings_->hasCachedProducts()) {
        products_ = *settings_->cachedProducts();
        notifyListeners();
        present = true;
    } else {
        // The load starts here and is awaited only below, so the bonuses aren't held up by it.
        productLoad.emplace(loadProducts());
    }
    if (!bonuses_.empty()) {
        present = true;
    } else if (settings_ && settings_->cachedBonuses() && !settings_->cachedBonuses()->empty()) {
        bonuses_ = *settings_->cachedBonuses();
        notifyListeners();
        present = true;
    } else {
        bonusLoad.emplace(fetchShopBonuses());
    }
    if (productLoad) co_await std::move(*productLoad);
    if (bonusLoad) co_await std::move(*bonusLoad);
    // Nothing held before means both lists were just requested, so no refresh follows. With one
    // held, the refresh asks for both.
    if (!self || !present) co_return;
    // The refresh runs from this line on, awaited or not; dropping the task doesn't stop it.
    auto refresh = refreshShopData(false);
    // Plans without the two-year plan are likely an old copy: wait for the new one.
    if (!products_.empty() && !hasTwoYearPlan(products_)) co_await std::move(refresh);
}

}  // namespace nimbara
