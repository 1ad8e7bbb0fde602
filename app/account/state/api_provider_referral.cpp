// The referral programme's figures: the affiliate account, the rule's tiers and
// payout settings, the commission statistics and history, the downline and the
// referral summary. Each shows the settings' cached copy first.
#include "app/account/state/api_provider.h"

#include "app/account/state/answer_reading.h"
#include "app/account/state/referral_calls.h"
#include "app/backend/models/answer_parsers.h"
#include "app/backend/models/model_fields.h"
#include "app/account/referral/referral_caches.h"
#include "app/account/referral/referral_rule.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/feedback/guarded_call.h"

#include <cmath>
#include <stdexcept>

namespace nimbara {

namespace {

const QString kLoadingCode = QStringLiteral("...");

// The levels of a downline map: its "downline" list, each level a list (a level of
// another kind, null included, is empty).
const Json* levelsOf(const Json& downline) {
    const Json* levels = fields::find(downline, "downline");
    return levels && levels->is_array() ? levels : nullptr;
}

// The account's own code in its user record: "referral_code", else "code" (which
// the service's user record carries).
std::optional<QString> userCode(const std::optional<Json>& user) {
    if (!user) return std::nullopt;
    // The first key with non-blank text wins: a referral_code of two spaces falls through to code.
    // The text itself is returned untrimmed.
    for (const char* key : {"referral_code", "code"}) {
        const Json* value = fields::find(*user, key);
        if (!value) continue;
        const QString code = fields::textForm(*value);
        if (!code.trimmed().isEmpty()) return code;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- readings

QString ApiProvider::referralCode() const {
    if (!referralCode_.isEmpty()) return referralCode_;
    if (const std::optional<QString> own = userCode(user_)) return *own;
    return busy_ ? kLoadingCode : QString();
}

// Keys are positions in the list, from 0. A level that isn't a list still takes its position, so
// later levels don't shift: [[a, b], null, [c]] gives {0: 2, 1: 0, 2: 1}.
std::map<int, qint64> ApiProvider::downlineCountsByLevel() const {
    std::map<int, qint64> counts;
    const Json* levels = levelsOf(downline());
    if (!levels) return counts;
    int index = 0;
    for (const Json& level : *levels)
        counts[index++] = level.is_array() ? static_cast<qint64>(level.size()) : 0;
    return counts;
}

std::map<int, qint64> ApiProvider::downlineNewThisMonthByLevel() const {
    std::map<int, qint64> counts;
    const Json* levels = levelsOf(downline());
    if (!levels) return counts;
    const QDate today = nowUtc().date();
    // The month starts at midnight UTC on its first day, and instants are compared, not dates: an
    // entry stamped 1 March 01:00 at +02:00 is 23:00 UTC on the last day of February, so March
    // doesn't count it.
    const QDateTime monthStart(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC);
    int index = 0;
    for (const Json& level : *levels) {
        qint64 fresh = 0;
        if (level.is_array()) {
            for (const Json& entry : level) {
                const Json* created = fields::find(entry, "created_at");
                if (!created || !created->is_string()) continue;
                // No zone is UTC; an offset is honoured; unreadable text is skipped.
                const std::optional<QDateTime> when = tryParseServiceTimestamp(fields::textForm(*created));
                if (when && *when >= monthStart) ++fresh;
            }
        }
        counts[index++] = fresh;
    }
    return counts;
}

// Rates are fractions, given here as a whole percent. Rounding matters: 0.29 * 100.0 comes out
// just under 29, and a plain cast would give 28. The emptiness test must precede front(), which is
// undefined on an empty array.
std::optional<qint64> ApiProvider::firstCommissionPercent() const {
    if (!firstCommissionRates_.is_array() || firstCommissionRates_.empty() || !firstCommissionRates_.front().is_number())
        return std::nullopt;
    return std::llround(firstCommissionRates_.front().get<double>() * 100.0);
}

// ---------------------------------------------------------------- affiliate account

QCoro::Task<> ApiProvider::loadAffiliateInfo() {
    // Taken before the request and tested after it, so that an answer arriving once the session
    // has changed writes nothing.
    const SessionTicket ticket = sessionTicket();
    auto call = runBusy([this]() { return loadAffiliateInfoWork(); });
    const std::optional<QString> failure = co_await std::move(call);
    // Success needs nothing more here, since the work has already stored the code. On failure a
    // code in the user record is taken instead, and the error is then not recorded.
    if (!ticket || !failure) co_return;
    if (const std::optional<QString> own = userCode(user_))
        referralCode_ = *own;
    else
        lastError_ = failure;
    notifyListeners();
}

QCoro::Task<bool> ApiProvider::loadAffiliateInfoWork() {
    const SessionTicket ticket = sessionTicket();
    const Json result = co_await ReferralCalls::getReferralCode(*apiService_);
    if (!ticket) co_return false;
    if (const Json* data = answer::successObject(result)) {
        // All four fields must be present although only code and tier are kept. A gap throws, for
        // example "API missing: tier", before either member is touched.
        for (const char* key : {"code", "tier", "total_count", "total_commission"})
            if (!fields::find(*data, key)) throw std::runtime_error(std::string("API missing: ") + key);
        const QString code = fields::string(*data, "code");
        const qint64 tier = fields::integer(*data, "tier");
        referralCode_ = code;
        affiliateTier_ = tier;
        co_return true;
    }
    // Without an answer the account's own code stands in.
    if (const std::optional<QString> own = userCode(user_)) {
        // A return rather than a throw, so this doesn't count as a failure; affiliateTier_ keeps
        // its earlier value.
        referralCode_ = *own;
        co_return true;
    }
    throw std::runtime_error("Failed to load referral code");
}

// ---------------------------------------------------------------- the rule

QCoro::Task<> ApiProvider::loadShortDomains() {
    // A QPointer, not a session ticket: the check is whether the provider still exists, so a
    // change of session doesn't discard the domains.
    const QPointer<ApiProvider> self(this);
    try {
        const Json result = co_await ReferralCalls::getRule(*apiService_);
        if (!self || answer::code(result) != 0 || !answer::data(result)) co_return;
        const Json rule = answers::rule(*answer::data(result));
        const QStringList domains = normalizeShortDomains(rule.value("referral_short_domains", Json()));
        // Order counts in this comparison: the same domains in another order replace the list and
        // notify, an identical list does neither.
        if (domains.join(u'\n') == referralShortDomains_.join(u'\n')) co_return;
        referralShortDomains_ = domains;
        notifyListeners();
    } catch (const std::exception&) {
        // The list held stays.
    }
}

// Drops the answer and swallows any std::exception; its use is to have the rule requested early,
// as later callers share that one request.
QCoro::Task<> ApiProvider::preloadRule() {
    try {
        co_await ReferralCalls::getRule(*apiService_);
    } catch (const std::exception&) {
    }
}

// Sets the four rule members together from a record in the cached form, whether it came from the
// settings or a fresh answer. Notifying is left to loadCommissionStats().
void ApiProvider::applyReferralRule(const Json& record) {
    const ReferralRule rule = ReferralRule::fromCachedRecord(record);
    rewards_ = rule.rewardTiers;
    payout_ = rule.payoutSettings;
    firstCommissionRates_ = rule.firstCommissionRates;
    serverCountOffset_ = rule.serverCountOffset;
}

QCoro::Task<bool> ApiProvider::fetchReferralRule() {
    const QPointer<ApiProvider> self(this);
    const Json result = co_await ReferralCalls::getRule(*apiService_);
    if (!self || answer::code(result) != 0 || !answer::data(result)) co_return false;
    // The answer is brought into the cached form before use, so what is applied now and what is
    // saved for later are the same record.
    const Json record = ReferralRule::read(*answer::data(result)).cachedRecord();
    applyReferralRule(record);
    const bool hasTiers = !record["rewards"].empty();
    // An answer without tiers is applied but doesn't overwrite the saved rule; an unchanged record
    // isn't written again.
    if (settings_ && hasTiers && settings_->referralRules() != std::optional<Json>(record)) {
        co_await settings_->saveReferralRules(record);
        if (!self) co_return false;
    }
    co_return true;
}

QCoro::Task<> ApiProvider::loadCommissionStats() {
    const QPointer<ApiProvider> self(this);
    // The cached rule at once; the rule itself (one request a process) replaces it,
    // and a failed fetch keeps it.
    if (settings_ && settings_->referralRules()) {
        applyReferralRule(*settings_->referralRules());
        notifyListeners();
    }
    auto call = guardedCall([this]() { return fetchReferralRule(); }, nullptr, false);
    auto result = co_await std::move(call);
    if (!self) co_return;
    // A refusal returns false without an error; only a failed call sets one. The statistics are
    // then refreshed in either case.
    if (!result.success) lastError_ = result.error;
    co_await refreshCommissionStats();
    if (self) notifyListeners();
}

// Failed statistics leave the held ones in place. Nothing is announced or saved here;
// loadCommissionStats() notifies once this returns.
QCoro::Task<> ApiProvider::refreshCommissionStats() {
    const SessionTicket ticket = sessionTicket();
    ReferralCalls::Shared result = co_await ReferralCalls::sharedCommissionStats(*apiService_, false);
    if (!ticket) co_return;
    if (result.ok()) commissionStats_ = std::move(result.data);
}

// ---------------------------------------------------------------- commissions

const Json& ApiProvider::emptyObject() {
    // A static, so the returned reference outlives the call; a local would leave it dangling.
    // emptyArray() works likewise.
    static const Json empty = Json::object();
    return empty;
}

const Json& ApiProvider::emptyArray() {
    static const Json empty = Json::array();
    return empty;
}

QCoro::Task<> ApiProvider::loadCommissionHistory(bool force) {
    const SessionTicket ticket = sessionTicket();
    if (!force && settings_) {
        if (commissionStats().empty() && settings_->commissionStats())
            if (std::optional<Json> cached = ReferralCaches::commissionStats(*settings_->commissionStats())) {
                // A freshly allocated copy doesn't share its pointer with a network answer, so the
                // work's pointer test sees the first answer as new and saves it.
                commissionStats_ = std::make_shared<const Json>(std::move(*cached));
                notifyListeners();
            }
        if (commissionHistory().empty() && settings_->hasCachedCommissionHistory())
            if (std::optional<Json> cached = ReferralCaches::commissionHistory(*settings_->commissionHistory())) {
                commissionHistory_ = std::make_shared<const Json>(std::move(*cached));
                notifyListeners();
            }
    }
    auto call = guardedCall([this, force]() { return loadCommissionHistoryWork(force); }, nullptr, false);
    auto result = co_await std::move(call);
    if (!ticket) co_return;
    if (!result.success) lastError_ = result.error;
    // An answer reused unchanged tells nobody anything new.
    if (!result.success || (result.data && *result.data)) notifyListeners();
}

// Returns whether anything new was taken, which decides if loadCommissionHistory() notifies at the
// end. Sameness is judged by pointer, not contents. Statistics that aren't ok() don't stop the
// history from being requested.
QCoro::Task<bool> ApiProvider::loadCommissionHistoryWork(bool force) {
    const SessionTicket ticket = sessionTicket();
    bool changed = false;
    ReferralCalls::Shared stats = co_await ReferralCalls::sharedCommissionStats(*apiService_, force);
    if (!ticket) co_return false;
    // The same answer as held (reused within its freshness): nothing to apply or save.
    if (stats.ok() && stats.data != commissionStats_) {
        commissionStats_ = std::move(stats.data);
        changed = true;
        if (settings_) {
            co_await settings_->saveCommissionStats(*commissionStats_);
            if (!ticket) co_return false;
        }
    }
    ReferralCalls::Shared history = co_await ReferralCalls::sharedCommissionHistory(*apiService_, force);
    if (!ticket) co_return false;
    if (history.ok()) {
        // The answer's list itself, shared: a history can hold many thousand entries.
        const Json* commissions = fields::find(*history.data, "commissions");
        // The aliasing constructor points at the list inside the answer while sharing ownership of
        // the whole answer, so nothing is copied and the answer lives as long as the list is held.
        // Two reads of one answer give equal pointers, which the next test relies on.
        std::shared_ptr<const Json> list =
            commissions && commissions->is_array() ? std::shared_ptr<const Json>(history.data, commissions) : nullptr;
        // A null list always passes, even when null is already held, so an answer without a list
        // is still announced and saved.
        if (list != commissionHistory_ || !list) {
            commissionHistory_ = std::move(list);
            changed = true;
            // The page shows the history before the cache has it: a long history takes a
            // while to write.
            notifyListeners();
            if (settings_) {
                co_await settings_->saveCommissionHistory(commissionHistory());
                if (!ticket) co_return false;
            }
        }
    }
    co_return changed;
}

// ---------------------------------------------------------------- downline and summary

QCoro::Task<> ApiProvider::loadDownline() {
    const SessionTicket ticket = sessionTicket();
    if (settings_ && downline().empty() && settings_->downlineData())
        if (std::optional<Json> cached = ReferralCaches::downline(*settings_->downlineData())) {
            downline_ = std::make_shared<const Json>(std::move(*cached));
            notifyListeners();
        }
    auto call = guardedCall([this]() { return loadDownlineWork(); }, nullptr, false);
    auto result = co_await std::move(call);
    if (!ticket) co_return;
    if (!result.success) lastError_ = result.error;
    // Told even when the work returns false, because it has cleared lastError_ by then.
    notifyListeners();
}

QCoro::Task<bool> ApiProvider::loadDownlineWork() {
    const SessionTicket ticket = sessionTicket();
    lastError_.reset();
    // Asks for the tier that loadAffiliateInfoWork() stored, so the affiliate account should be
    // loaded first.
    ReferralCalls::Shared result = co_await ReferralCalls::sharedDownline(*apiService_, affiliateTier_);
    if (!ticket) co_return false;
    if (!result.ok()) co_return false;
    if (result.data == downline_) co_return false;
    downline_ = std::move(result.data);
    if (settings_) {
        co_await settings_->saveDownline(*downline_);
        if (!ticket) co_return false;
    }
    co_return true;
}

QCoro::Task<> ApiProvider::loadReferralStats() {
    const SessionTicket ticket = sessionTicket();
    if (settings_ && referralSummary_.empty() && settings_->referralStats())
        if (std::optional<Json> cached = ReferralCaches::downline(*settings_->referralStats())) {
            // Cached and fresh summaries both pass through textCopy(), so referralSummary_ has one
            // form whichever came first.
            referralSummary_ = ReferralCaches::textCopy(*cached);
            notifyListeners();
        }
    auto call = guardedCall([this]() { return loadReferralStatsWork(); }, nullptr, false);
    auto result = co_await std::move(call);
    if (!ticket) co_return;
    if (!result.success) lastError_ = result.error;
    notifyListeners();
}

QCoro::Task<bool> ApiProvider::loadReferralStatsWork() {
    const SessionTicket ticket = sessionTicket();
    lastError_.reset();
    const Json result = co_await ReferralCalls::getReferralStats(*apiService_);
    if (!ticket) co_return false;
    const Json* data = answer::successObject(result);
    if (!data) co_return false;
    referralSummary_ = ReferralCaches::textCopy(*data);
    if (settings_) {
        // The untouched data is saved, not the text copy, since the copy is made again when the
        // cache is read.
        co_await settings_->saveReferralStats(*data);
        if (!ticket) co_return false;
    }
    co_return true;
}

}  // namespace nimbara
