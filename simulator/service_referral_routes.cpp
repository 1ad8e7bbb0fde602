// The referral programme: the affiliate record, the downline, commissions and the
// referral rule.
#include "simulator/member_request.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <algorithm>
#include <unordered_map>

namespace nimbara::sim {

namespace {

using State = ServiceState;

// The pointers lead into state.accounts and must not outlive their entries. An account without a
// referrer never matches, since an empty optional is unequal to every number.
std::vector<const State::Account*> referredBy(const State& state, qint64 accountId) {
    std::vector<const State::Account*> found;
    for (const auto& [id, account] : state.accounts)
        if (account.referrerId == accountId) found.push_back(&account);
    return found;
}

// Leaving source empty adds up what the earner got from all buyers; a value narrows the sum to
// that one buyer.
qint64 earnedFrom(const State& state, qint64 earner, std::optional<qint64> source) {
    qint64 total = 0;
    for (const auto& commission : state.commissions)
        if (commission.affId == earner && (!source || commission.srcId == *source)) total += commission.amount;
    return total;
}

SimResponse affiliate(MemberRequest& call) {
    State& state = call.state;
    const State::Account& account = call.account;
    const auto direct = static_cast<qint64>(referredBy(state, account.id).size());
    // The tier is the number of thresholds reached. With the seeded 0, 10 and 50, twelve direct
    // referrals meet the first two and give tier 2.
    qint64 tier = 0;
    const Json& requirements = state.rule["referral_requirements"];
    for (const Json& needed : requirements)
        if (direct >= needed.get<qint64>()) ++tier;
    Json data = Json::object();
    data["id"] = account.id;
    data["code"] = stdString(account.referralCode);
    // Tier 1 is the floor, so an empty list of requirements still gives a valid tier.
    data["tier"] = std::max<qint64>(tier, 1);
    data["total_count"] = direct;
    data["total_commission"] = earnedFrom(state, account.id, std::nullopt);
    data["status"] = "active";
    data["created_at"] = stdString(State::timeText(account.createdAt));
    return serviceOk(data);
}

// Walks the referral tree breadth first, one level at a time. The two indexes built beforehand
// spare it a scan of all accounts for each member it visits.
SimResponse downline(MemberRequest& call) {
    const State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    // Three levels are sent when the body names no depth. Larger requests are cut to five, so 8
    // becomes 5, while zero, negative or fractional values are refused.
    qint64 depth = 3;
    if (const auto given = body->find("depth"); given != body->end()) {
        if (!given->is_number_integer() || given->get<qint64>() < 1)
            return serviceRefusal(Refusal::badRequest, QStringLiteral("Depth must be a positive integer"));
        depth = std::min<qint64>(given->get<qint64>(), 5);
    }
    // One pass over the accounts and one over the commissions: a large network is
    // answered in linear time.
    std::unordered_map<qint64, std::vector<const State::Account*>> children;
    // Accounts without a referrer are nobody's children and stay out of the index.
    for (const auto& [id, account] : state.accounts)
        if (account.referrerId) children[*account.referrerId].push_back(&account);
    std::unordered_map<qint64, qint64> earned;  // by source, for the caller
    for (const auto& commission : state.commissions)
        if (commission.affId == call.account.id) earned[commission.srcId] += commission.amount;
    const auto childrenOf = [&](qint64 id) -> const std::vector<const State::Account*>& {
        // The lambda returns a reference, so the empty result needs an object that outlives the
        // call. The index is not changed after this point, which keeps the other references valid
        // too.
        static const std::vector<const State::Account*> kNone;
        const auto found = children.find(id);
        return found == children.end() ? kNone : found->second;
    };
    Json levels = Json::array();
    // The caller is the starting parent and does not appear in the answer; the first level lists
    // the accounts the caller referred directly.
    std::vector<const State::Account*> current{&call.account};
    // The loop runs the full depth even when a level is empty, so the answer has as many arrays as
    // "levels" says, the last ones possibly empty. The fixed bound also ends the walk should the
    // referrer links form a circle.
    for (qint64 level = 0; level < depth; ++level) {
        std::vector<const State::Account*> next;
        Json entries = Json::array();
        for (const State::Account* parent : current) {
            for (const State::Account* child : childrenOf(parent->id)) {
                Json entry = Json::object();
                entry["id"] = child->id;
                entry["code"] = stdString(child->referralCode);
                entry["user_id"] = stdString(QString::number(child->id));
                entry["referrer_id"] = stdString(QString::number(parent->id));
                // Counts direct referrals only. It is also right on the deepest level, whose
                // children are not listed themselves.
                entry["count"] = static_cast<qint64>(childrenOf(child->id).size());
                const auto commission = earned.find(child->id);
                // What the caller earned from this member's orders, not what the member earned; 0
                // when there was nothing.
                entry["commission"] = commission == earned.end() ? 0 : commission->second;
                entry["status"] = "active";
                entry["created_at"] = stdString(State::timeText(child->createdAt));
                entry["updated_at"] = stdString(State::timeText(child->createdAt));
                entries.push_back(std::move(entry));
                next.push_back(child);
            }
        }
        levels.push_back(std::move(entries));
        // The children just listed become the parents of the next level.
        current = std::move(next);
    }
    Json data = Json::object();
    data["levels"] = depth;
    data["downline"] = std::move(levels);
    return serviceOk(data);
}

// Gathers all figures in one pass over the commissions, leaving out those credited to other
// accounts.
SimResponse commissionStats(MemberRequest& call) {
    const State& state = call.state;
    const qint64 me = call.account.id;
    const QDate today = State::now().date();
    qint64 total = 0, thisMonth = 0, count = 0;
    std::map<qint64, qint64> byDistance;
    for (const auto& commission : state.commissions) {
        if (commission.affId != me) continue;
        total += commission.amount;
        ++count;
        byDistance[commission.distance] += commission.amount;
        const QDate day = commission.createdAt.date();
        // Both dates are in UTC because commissions are stamped with State::now(). The year is
        // compared as well, so May of last year does not count towards this May.
        if (day.year() == today.year() && day.month() == today.month()) thisMonth += commission.amount;
    }
    Json distances = Json::object();
    // JSON object keys must be text, so distance 1 is sent as "1".
    for (const auto& [distance, amount] : byDistance) distances[std::to_string(distance)] = amount;
    Json data = Json::object();
    data["total_earned"] = total;
    data["this_month"] = thisMonth;
    // Here the count is of commission entries, whereas total_count in the affiliate answer is the
    // number of direct referrals.
    data["total_count"] = count;
    data["total_commission"] = total;
    data["by_distance"] = std::move(distances);
    return serviceOk(data);
}

SimResponse commissionHistory(MemberRequest& call) {
    const State& state = call.state;
    Json list = Json::array();
    // settleOrder appends commissions as they arise, so walking backwards lists the newest first.
    for (auto it = state.commissions.rbegin(); it != state.commissions.rend(); ++it) {
        if (it->affId != call.account.id) continue;
        Json entry = Json::object();
        entry["id"] = it->id;
        entry["aff_id"] = it->affId;
        entry["src_id"] = it->srcId;
        entry["amount"] = it->amount;
        entry["distance"] = it->distance;
        entry["created_at"] = stdString(State::timeText(it->createdAt));
        list.push_back(std::move(entry));
    }
    return serviceOk(totalled("commissions", std::move(list)));
}

// The rule as the state's shape says; the display prices beside it.
SimResponse rule(const SimRequest&, Simulator& sim) {
    const State& state = sim.state<State>();
    Json data = Json::object();
    switch (state.ruleShape) {
    case State::RuleShape::nested: data["rule"] = state.rule; break;
    case State::RuleShape::listed: data["rules"] = Json::array({state.rule}); break;
    // The flat shape replaces the whole object, so the switch must run before the display prices
    // are added or they would be lost.
    case State::RuleShape::flat: data = state.rule; break;
    }
    data["display_prices"] = state.displayPrices;
    data["subscription_price_ids"] = Json::object();
    return serviceOk(data);
}

}  // namespace

// One path serves two requests told apart by verb: GET gives the summary, POST the detailed list.
// The rule is registered without memberRoute and so takes no account.
void registerReferralRoutes(Simulator& simulator) {
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/affiliate"), memberRoute(affiliate));
    simulator.apiRoute(QStringLiteral("POST"), QStringLiteral("/affiliate"), memberRoute(downline));
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/commission"), memberRoute(commissionStats));
    simulator.apiRoute(QStringLiteral("POST"), QStringLiteral("/commission"), memberRoute(commissionHistory));
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/public/rule"), rule);
}

}  // namespace nimbara::sim
