/*
 * Fills the simulator's shared state with referral, wallet and order figures on request, and
 * changes how the rule is answered. The two seeding commands parse the JSON body, refuse bad input
 * with a 400 control error, look up the account and hand over to the seed functions, which write
 * straight into the state. Those functions check no ranges themselves, so the limits are kept by
 * the commands. The rule command needs no account and edits the state directly. The commands can
 * be reached once they are registered on the simulator.
 */
#include "simulator/shop_referral_control.h"

#include "simulator/control_answers.h"
#include "simulator/simulator.h"

#include <algorithm>

namespace nimbara::sim {

namespace {

using State = ServiceState;

SimResponse refuse(const QString& message) { return controlError(400, message); }

// A missing or unreadable "now" falls back to the state's clock instead of being refused; a valid
// one is turned into UTC, so the seeded times share one zone.
QDateTime nowOf(const Json& body) {
    const QDateTime given = QDateTime::fromString(jsonText(body, "now"), Qt::ISODate);
    return given.isValid() ? given.toUTC() : State::now();
}

// A whole number of the body within [low, high], or nothing.
std::optional<qint64> countAt(const Json& body, const char* key, qint64 low, qint64 high) {
    // An absent key counts as 0 even where `low` is higher, so callers that need at least 1 must
    // raise it themselves.
    const auto found = body.find(key);
    if (found == body.end()) return qint64{0};
    // A float such as 3.0 is refused too, as the JSON library does not count it as an integer. An
    // unsigned number too big for qint64 wraps to a negative one and fails the `low` test, as
    // callers pass 0 or 1 there.
    if (!found->is_number_integer() || found->get<qint64>() < low || found->get<qint64>() > high) return std::nullopt;
    return found->get<qint64>();
}

SimResponse seedReferralsCommand(const SimRequest& request, Simulator& sim) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return refuse(QStringLiteral("body must be a JSON object"));
    State& state = sim.state<State>();
    State::Account* account = state.accountNamed(*body);
    if (!account) return refuse(QStringLiteral("no such account"));
    // Stays empty when "levels" is absent: no accounts are made, yet commissions can still be
    // seeded.
    std::vector<int> levels;
    if (const auto given = body->find("levels"); given != body->end()) {
        // Five levels of at most 500 accounts bound one request to 2500 new accounts.
        if (!given->is_array() || given->size() > 5) return refuse(QStringLiteral("\"levels\" must be a list of up to 5"));
        for (const Json& count : *given) {
            if (!count.is_number_integer() || count.get<qint64>() < 0 || count.get<qint64>() > 500)
                return refuse(QStringLiteral("a level holds 0 to 500 accounts"));
            levels.push_back(static_cast<int>(count.get<qint64>()));
        }
    }
    // The last check: nothing has been written to the state up to here, so a refused request
    // leaves it as it was.
    const std::optional<qint64> commissions = countAt(*body, "commissions", 0, 10'000);
    if (!commissions) return refuse(QStringLiteral("\"commissions\" must be 0 to 10000"));
    Json extra = Json::object();
    extra["accounts"] = seedReferrals(state, *account, levels, static_cast<int>(*commissions), nowOf(*body));
    return controlOk(extra);
}

SimResponse seedShopCommand(const SimRequest& request, Simulator& sim) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return refuse(QStringLiteral("body must be a JSON object"));
    State& state = sim.state<State>();
    State::Account* account = state.accountNamed(*body);
    if (!account) return refuse(QStringLiteral("no such account"));
    const std::optional<qint64> transactions = countAt(*body, "transactions", 0, 10'000);
    // A missing "balance" or "held" also reads as 0 here, which is why the body is asked again
    // before either is written to the account.
    const std::optional<qint64> balance = countAt(*body, "balance", 0, qint64{1} << 50);
    const std::optional<qint64> held = countAt(*body, "held", 0, qint64{1} << 50);
    if (!transactions || !balance || !held) return refuse(QStringLiteral("counts and amounts must be whole numbers"));
    Json ids = Json::array();
    if (const auto orders = body->find("orders"); orders != body->end()) {
        if (!orders->is_array()) return refuse(QStringLiteral("\"orders\" must be a list"));
        for (const Json& order : *orders) {
            if (!order.is_object()) return refuse(QStringLiteral("an order must be an object"));
            const std::optional<qint64> amount = countAt(order, "amount", 1, 12);
            const std::optional<qint64> price = countAt(order, "price", 0, qint64{1} << 40);
            if (!amount || !price) return refuse(QStringLiteral("bad order amount or price"));
            const QString status = jsonText(order, "status");
            // The ids are answered in the order of the request's list. An amount left out arrives
            // as 0 and is raised to 1; an empty status becomes "pending".
            ids.push_back(seedOrder(state, *account, jsonText(order, "product_id"),
                                    status.isEmpty() ? QStringLiteral("pending") : status, std::max<qint64>(*amount, 1),
                                    jsonText(order, "product_name"), *price)
                              .id);
        }
    }
    seedTransactions(state, *account, static_cast<int>(*transactions), nowOf(*body));
    // Seeding transactions does not touch the balance, so the figure is set on its own. Without
    // the key the account keeps what it had, while an explicit 0 does clear it.
    if (body->contains("balance")) account->balance = *balance;
    if (body->contains("held")) account->held = *held;
    // Done after the orders, so an order in the same request can still take its name and price
    // from a plan that is then removed. Anything but a list is passed over.
    if (const auto gone = body->find("remove_products"); gone != body->end() && gone->is_array())
        for (const Json& id : *gone) {
            // A plan id is text: the number 7 is printed as "7" and matches the plan "7". A string
            // is taken directly, since dump() would put quotes around it.
            const QString text = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString::fromStdString(id.dump());
            std::erase_if(state.products, [&](const State::Product& plan) { return plan.id == text; });
        }
    Json extra = Json::object();
    extra["orders"] = std::move(ids);
    return controlOk(extra);
}

SimResponse ruleCommand(const SimRequest& request, Simulator& sim) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return refuse(QStringLiteral("body must be a JSON object"));
    const auto currencies = body->find("supported_currencies");
    const bool reshape = body->contains("shape");
    if (!reshape && currencies == body->end())
        return refuse(QStringLiteral("\"shape\" or \"supported_currencies\" is needed"));
    // Everything is checked before anything changes.
    if (currencies != body->end()) {
        if (!currencies->is_array()) return refuse(QStringLiteral("\"supported_currencies\" must be a list"));
        for (const Json& code : *currencies)
            if (!code.is_string() || code.get<std::string>().empty())
                return refuse(QStringLiteral("a currency is a code such as \"AUD\""));
    }
    // Holds the chosen shape until all checks have passed; empty means the shape stays as it is.
    std::optional<State::RuleShape> shape;
    if (reshape) {
        const QString name = jsonText(*body, "shape");
        if (name == QLatin1String("rule"))
            shape = State::RuleShape::nested;
        else if (name == QLatin1String("rules"))
            shape = State::RuleShape::listed;
        else if (name == QLatin1String("flat"))
            shape = State::RuleShape::flat;
        else
            return refuse(QStringLiteral("\"shape\" is \"rule\", \"rules\" or \"flat\""));
    }
    State& state = sim.state<State>();
    if (shape) state.ruleShape = *shape;
    // Replaces the whole list and leaves the rule's other keys alone. An empty list is accepted.
    if (currencies != body->end()) state.rule["supported_currencies"] = *currencies;
    return controlOk();
}

}  // namespace

// Works level by level, with `above` holding the ids that the next level is hung under. For levels
// {2, 3}, the first two accounts go below `account`; of the next three, the first and third go
// below the first of those two and the second below the other.
int seedReferrals(State& state, State::Account& account, const std::vector<int>& levels, int commissions,
                  const QDateTime& now) {
    int made = 0;
    std::vector<qint64> above{account.id};
    for (int count : levels) {
        std::vector<qint64> level;
        // A level of 0 leaves `above` empty, so the levels after it make nothing: {2, 0, 3} makes
        // 2 accounts. The test also keeps the modulo below from dividing by zero.
        for (int i = 0; i < count && !above.empty(); ++i) {
            State::Account& referred = state.createAccount(QString(), QString(), QString(), QStringLiteral("active"));
            referred.referrerId = above[static_cast<std::size_t>(i) % above.size()];
            // `made` runs on across levels, so the alternation does not restart with each one: in
            // {1, 2} the second level begins with an account 40 days old.
            referred.createdAt = made % 2 == 0 ? now : now.addDays(-40);
            level.push_back(referred.id);
            ++made;
        }
        above = std::move(level);
    }
    // At least 1, because it is the divisor of the level cycle below.
    const int depth = std::max<int>(1, static_cast<int>(levels.size()));
    // Counts down so that the oldest entry is stored first. With 3 commissions and 2 levels this
    // gives 300 at level 1 two days ago, 200 at level 2 yesterday and 100 at level 1 at `now`.
    for (int i = commissions - 1; i >= 0; --i) {
        const qint64 source = account.id;
        state.commissions.push_back(State::CommissionEntry{state.takeId(), account.id, source, 100 * (i + 1),
                                                           static_cast<qint64>(i % depth) + 1, now.addDays(-i)});
    }
    return made;
}

void seedTransactions(State& state, State::Account& account, int count, const QDateTime& now) {
    for (int i = 0; i < count; ++i) {
        const qint64 amount = 100 * (i + 1);
        // Oldest first, ending an hour before `now`: with a count of 3 the times are 3, 2 and 1
        // hours back, for amounts of 100, 200 and 300.
        const QDateTime at = now.addSecs(-3600LL * (count - i));
        switch (i % 4) {
        case 0:
            account.transactions.push_back(State::transactionJson(state.takeId(), "credit", amount, "commission",
                                                                  QStringLiteral("order:%1").arg(9000 + i), at));
            break;
        case 1:
            account.transactions.push_back(State::transactionJson(
                state.takeId(), "debit", amount, "purchase", QStringLiteral("order:%1,product:2").arg(9000 + i), at));
            break;
        case 2:
            account.transactions.push_back(
                State::transactionJson(state.takeId(), "debit", amount, "withdrawal", QStringLiteral("currency:AUD"), at));
            break;
        default:
            account.transactions.push_back(State::transactionJson(state.takeId(), "credit", amount, "promo_cashback",
                                                                  QStringLiteral("promo:SPRING10"), at));
        }
    }
}

State::Order& seedOrder(State& state, State::Account& account, const QString& productId, const QString& status,
                        qint64 amount, const QString& productName, qint64 price) {
    State::Order order;
    order.id = state.takeId();
    order.accountId = account.id;
    order.productId = productId;
    // A known plan wins over the name and price passed in, which are then ignored.
    if (const State::Product* plan = state.product(productId)) {
        order.productName = plan->name;
        order.price = plan->price;
    } else {
        order.productName = productName;
        order.price = price;
    }
    order.amount = amount;
    order.status = status;
    // Any status other than "pending" marks the order as applied. Only the flag is set here; the
    // account itself is not changed.
    order.applied = status != QLatin1String("pending");
    // Takes the state's clock; the "now" of a seed request dates the transactions, not the orders.
    order.createdAt = order.updatedAt = State::now();
    const qint64 id = order.id;
    // The returned reference is to the order stored in the state, not to the local copy.
    return state.orders[id] = order;
}

// The paths leave out the "/_sim/" prefix under which the commands are called.
void registerShopReferralControl(Simulator& simulator) {
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("referral/seed"), seedReferralsCommand);
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("shop/seed"), seedShopCommand);
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("rule"), ruleCommand);
}

}  // namespace nimbara::sim
