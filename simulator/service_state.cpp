/*
 * Keeps the simulated service's data in memory and turns it into the maps that the routes answer
 * with. The constructor seeds the catalogue, rules and two accounts; handlers then read and change
 * the same containers directly. caller() turns a bearer token into an account and session, the
 * find methods give pointers to stored entries, and the Json methods shape them for serviceOk.
 * Paid orders meet in settleOrder, which extends the membership and credits the referral chain
 * once. Pointers and references lead into the containers, so they are good only while their entry
 * stays in place.
 */
#include "simulator/service_state.h"

#include "simulator/card_provider.h"

#include "simulator/simulator.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace nimbara::sim {

namespace {

// The starting figures each new account gets from createAccount; membershipJson sends whatever the
// account holds by then.
Json usageBlock() {
    Json usage = Json::object();
    usage["month_bytes"] = 0;
    usage["cap_bytes"] = 214748364800LL;  // 200 GiB
    usage["show_warning"] = false;
    usage["over_quota"] = false;
    usage["allowed_countries"] = Json::array({"US", "DE", "GB"});
    usage["resets_at"] = "";
    return usage;
}

}  // namespace

// --- answers ---

SimResponse serviceOk(const Json& data, const QString& message) { return SimResponse::envelope(0, message, data); }

// The code always goes into the envelope, but it becomes the HTTP status only from 400 to 599.
// Code 404 is sent with status 404, while a code such as 1001 travels with status 200.
SimResponse serviceError(int code, const QString& message) {
    const int status = code >= 400 && code < 600 ? code : 200;
    return SimResponse::envelope(code, message, std::nullopt, status);
}

// Something missing and something belonging to another account get the same 404, so the answer
// does not reveal which it was. For these the text is a noun that is completed here; for a bad
// request it is the whole message.
SimResponse serviceRefusal(Refusal why, const QString& text) {
    switch (why) {
    case Refusal::notFound:
    case Refusal::notYours: return serviceError(404, text + QStringLiteral(" not found"));
    case Refusal::badRequest: break;
    }
    return serviceError(400, text);
}

// Takes the list by value and moves it in; the size has to be read before the move.
Json totalled(const char* key, Json list) {
    Json data = Json::object();
    data["total"] = list.size();
    data[key] = std::move(list);
    return data;
}

// An empty result means refusal has been filled and should be sent; on success refusal is left
// alone. Arrays and bare values are refused too, so callers can look up keys without checking the
// type again.
std::optional<Json> bodyObject(const SimRequest& request, SimResponse& refusal) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) {
        refusal = serviceRefusal(Refusal::badRequest, QStringLiteral("Invalid request body"));
        return std::nullopt;
    }
    return body;
}

// A missing key, null and a value of another type all come back as an empty string, so callers
// cannot tell these apart from empty text.
QString jsonText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

// --- state ---

QDateTime ServiceState::now() { return QDateTime::currentDateTimeUtc(); }

// The conversion to UTC must come first, since the Z is simply appended. Fractions of a second are
// dropped.
QString ServiceState::timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Despite its name this gives the UTC time too, just without the Z, so a reader has to know that
// it is UTC.
QString ServiceState::localTimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Order matters in places: the plans must be filled before the display prices are derived from
// them, and the rule and prices are plain data that the referral routes send as they stand.
ServiceState::ServiceState() {
    const QDateTime launch = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // By position: id, name, price, original price if there is one, store product id and period in
    // days. The two longest plans have an empty store id.
    products = {
        {QStringLiteral("1"), QStringLiteral("Daily"), 199, std::nullopt, QStringLiteral("HARBELLOWPLANDAY"), 1},
        {QStringLiteral("2"), QStringLiteral("Monthly"), 999, 1299, QStringLiteral("HARBELLOWPLANMON"), 30},
        {QStringLiteral("3"), QStringLiteral("Quarterly"), 2699, 3897, QStringLiteral("HARBELLOWPLANQUA"), 90},
        {QStringLiteral("4"), QStringLiteral("Annual"), 8999, 15588, QString(), 365},
        {QStringLiteral("5"), QStringLiteral("Two-Year"), 15999, 31176, QString(), 730},
    };
    // The values are percentages off. Keys must be in upper case because createPayment raises the
    // entered code before looking it up.
    promoCodes = {{QStringLiteral("SPRING10"), 10}, {QStringLiteral("HALFHALF"), 50}, {QStringLiteral("FREEPASS"), 100}};
    notices = {
        {11, QStringLiteral("Welcome to Nimbara"), QStringLiteral("Thank you for joining. Pick a plan to get started."),
         launch},
        {12, QStringLiteral("Maintenance window"),
         QStringLiteral("Some nodes in Tokyo restart on Sunday at 02:00 UTC for about ten minutes."),
         launch.addDays(7)},
    };
    const char* zones[][4] = {{"jp", "tokyo.nodes.nimbara.test", "Tokyo", "JP"},
                              {"us", "lax.nodes.nimbara.test", "Los Angeles", "US"},
                              {"de", "fra.nodes.nimbara.test", "Frankfurt", "DE"},
                              {"gb", "lon.nodes.nimbara.test", "London", "GB"}};
    qint64 serverId = 0;
    for (const auto& zone : zones) {
        Json node = Json::object();
        node["id"] = ++serverId;
        node["zone"] = zone[0];
        node["addr"] = zone[1];
        node["city"] = zone[2];
        node["country"] = zone[3];
        node["status"] = "active";
        // The counter was raised for this node already, so ids 3 and 4, Frankfurt and London, are
        // premium.
        node["premium"] = serverId > 2;
        node["created_at"] = stdString(timeText(launch));
        node["updated_at"] = stdString(timeText(launch));
        servers.push_back(std::move(node));
    }
    legal["id"] = 1;
    legal["hash"] = "3f2a9c";
    legal["user_agreement"] = "Terms of Use\n\nUse the service lawfully and keep your account to yourself.";
    legal["privacy_policy"] = "Privacy Policy\n\nWe keep no logs of the traffic that passes through the nodes.";
    legal["created_at"] = stdString(timeText(launch));
    legal["updated_at"] = stdString(timeText(launch));

    // These rates are what the rule answer shows. settleOrder credits by the separate
    // commissionRates member, so changing the payout means changing that one.
    rule["default_commission_rates"] = Json::array({0.1, 0.05});
    rule["first_commission_rates"] = Json::array({0.2, 0.05});
    // The numbers of direct referrals at which the affiliate answer moves up a tier. The leading 0
    // puts everyone in tier 1.
    rule["referral_requirements"] = Json::array({0, 10, 50});
    rule["revenue_requirements"] = Json::array({0, 50000, 250000});
    // withdraw compares this with the available balance, so it is in the same unit as the wallet
    // amounts.
    rule["min_withdraw_config"] = 50000;
    rule["withdrawal_fee_config"] = 200;
    // Conversion factors of the payout currencies: HKD and CNY lose 3 %.
    rule["rate_fee_config"] = Json::object({{"AUD", 1.0}, {"HKD", 0.97}, {"CNY", 0.97}});
    rule["supported_currencies"] = Json::array({"HKD", "AUD", "CNY"});
    rule["server_count_per_region_offset"] = 50;
    Json prices = Json::object();
    for (const Product& plan : products) {
        Json entry = Json::object();
        for (const char* platform : {"windows", "ios"}) {
            entry[std::string(platform) + "_onetime"] = plan.price;
            // Integer arithmetic that drops the fraction: 999 * 65 / 100 gives 649.
            entry[std::string(platform) + "_onetime_usd"] = plan.price * 65 / 100;
        }
        // Prices are keyed by plan name, so two plans of the same name would overwrite each other
        // here.
        prices[stdString(plan.name)] = entry;
    }
    displayPrices = prices;

    Account& member = createAccount(QStringLiteral("member@nimbara.test"), QString(), QStringLiteral("password123"),
                                    QStringLiteral("active"));
    extendMembership(member, 30);
    // extendMembership sets the end date and status but not this flag, so it is set separately, as
    // settleOrder also does.
    member.paid = true;
    Account& admin =
        createAccount(QString(), QStringLiteral("operator01"), QStringLiteral("operator-pass"), QStringLiteral("active"));
    // The operator gets no membership time, so membershipJson reports this account as inactive.
    admin.role = QStringLiteral("admin");
}

// Does not check whether the email or username is taken; that is up to the caller. With duplicates
// the find methods return the first match only.
ServiceState::Account& ServiceState::createAccount(const QString& email, const QString& username,
                                                   const QString& password, const QString& status) {
    Account account;
    account.id = takeId();
    account.email = email;
    account.username = username;
    account.password = password;
    account.status = status;
    account.createdAt = now();
    account.usage = usageBlock();
    // Built from the id, so codes are as distinct as ids: account 7 gets NB7.
    account.referralCode = QStringLiteral("NB%1").arg(account.id);
    const qint64 id = account.id;
    // The reference is to the stored account, so changes made through it persist, as the
    // constructor does with the role.
    return accounts.emplace(id, std::move(account)).first->second;
}

ServiceState::Account* ServiceState::findByEmail(const QString& email) {
    // Accounts may have no email, such as the operator and demo accounts, and an empty search text
    // would otherwise match the first of them.
    if (email.isEmpty()) return nullptr;
    for (auto& [id, account] : accounts)
        if (account.email.compare(email, Qt::CaseInsensitive) == 0) return &account;
    return nullptr;
}

// Usernames must match in case, unlike emails and referral codes. Empty text finds nothing,
// because many accounts have no username.
ServiceState::Account* ServiceState::findByUsername(const QString& username) {
    if (username.isEmpty()) return nullptr;
    for (auto& [id, account] : accounts)
        if (account.username == username) return &account;
    return nullptr;
}

ServiceState::Account* ServiceState::findByReferralCode(const QString& code) {
    if (code.isEmpty()) return nullptr;
    // Case is ignored, so a code typed as nb7 finds NB7.
    for (auto& [id, account] : accounts)
        if (account.referralCode.compare(code, Qt::CaseInsensitive) == 0) return &account;
    return nullptr;
}

namespace {

// Shared by the lookups by id. It gives a pointer to the value inside the map, so callers can
// change the entry in place, and null when the id is unknown.
template <typename Map>
typename Map::mapped_type* entryOf(Map& map, qint64 id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

ServiceState::Account* ServiceState::findAccount(qint64 id) { return entryOf(accounts, id); }

ServiceState::Order* ServiceState::findOrder(qint64 id) { return entryOf(orders, id); }

ServiceState::Payment* ServiceState::findPayment(qint64 id) { return entryOf(payments, id); }

// Tickets are searched one by one because they are not keyed by id. The pointer should not be kept
// across adding or deleting tickets.
ServiceState::Ticket* ServiceState::findTicket(qint64 id) {
    for (Ticket& ticket : tickets)
        if (ticket.id == id) return &ticket;
    return nullptr;
}

// Tries id, then email, then username. An integer id settles the matter alone: if it is unknown
// the result is null, even when the body also has a valid email.
ServiceState::Account* ServiceState::accountNamed(const Json& body) {
    if (const auto id = body.find("id"); id != body.end() && id->is_number_integer()) return findAccount(id->get<qint64>());
    if (Account* account = findByEmail(jsonText(body, "email"))) return account;
    return findByUsername(jsonText(body, "username"));
}

// The serial identifies a device within the account. A known serial keeps its id and creation time
// and only has its name and system refreshed.
ServiceState::Device* ServiceState::attachDevice(Account& account, const QString& name, const QString& serial,
                                                 const QString& system) {
    for (Device& device : account.devices) {
        if (device.serial == serial) {
            device.name = name;
            device.system = system;
            device.updatedAt = now();
            return &device;
        }
    }
    // The limit is tested after the search, so a known device can come back when the account is
    // full. With a limit of 3 and three devices, a fourth serial gets null, which the caller must
    // handle.
    if (static_cast<qint64>(account.devices.size()) >= account.deviceLimit) return nullptr;
    Device device;
    device.id = takeId();
    device.name = name;
    device.serial = serial;
    device.system = system;
    device.createdAt = device.updatedAt = now();
    account.devices.push_back(device);
    // The pointer leads into the account's device list and should be used before that list changes
    // again.
    return &account.devices.back();
}

QString ServiceState::issueToken(Account& account, std::optional<qint64> deviceId) {
    // A device has one session at a time, so its earlier tokens are revoked. This must happen
    // before the new session is stored, or the new token would be revoked with them. Without a
    // device, earlier sessions stay.
    if (deviceId) revokeWhere(account.id, deviceId);
    const QString token = QStringLiteral("sim-%1-%2")
                              .arg(account.id)
                              .arg(QString::number(QRandomGenerator::global()->generate64(), 16));
    sessions[token] = Session{account.id, deviceId};
    return token;
}

// An empty deviceId means all sessions of the account; otherwise only those bound to that device.
// Sessions without a device are spared in the second case.
void ServiceState::revokeWhere(qint64 accountId, std::optional<qint64> deviceId) {
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (it->second.accountId == accountId && (!deviceId || it->second.deviceId == deviceId)) {
            // The token must be remembered as revoked, not just forgotten: caller() opens a demo
            // session for a token it does not know, so a signed-out token would come back to life
            // as a demo account. The copy is made before erase destroys the key.
            revokedTokens.insert(it->first);
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// Sessions, account and tickets go, while orders, payments and commissions stay. settleOrder copes
// with this by looking up the buyer and each referrer before using them.
void ServiceState::deleteAccount(qint64 accountId) {
    revokeWhere(accountId, std::nullopt);
    accounts.erase(accountId);
    std::erase_if(tickets, [accountId](const Ticket& ticket) { return ticket.accountId == accountId; });
}

std::optional<ServiceState::Caller> ServiceState::caller(const SimRequest& request, SimResponse& refusal) {
    const std::optional<QString> token = request.bearerToken();
    if (!token) {
        refusal = serviceError(401, QStringLiteral("Unauthorized"));
        return std::nullopt;
    }
    // Lets a client bring about the expired answer with a token of its choosing. Tokens from
    // issueToken start with "sim-", so they never fall under this test.
    if (token->startsWith(QStringLiteral("expired"))) {
        refusal = serviceError(401, QStringLiteral("Token expired"));
        return std::nullopt;
    }
    // Must come before the session lookup, which would treat a revoked token as unknown and open a
    // demo session for it.
    if (revokedTokens.count(*token)) {
        refusal = serviceError(401, QStringLiteral("Invalid token"));
        return std::nullopt;
    }
    auto found = sessions.find(*token);
    if (found == sessions.end()) {
        // A token the service never issued: a demo session of its own.
        Account& account = createAccount(QString(), QString(), QString(), QStringLiteral("active"));
        account.demo = true;
        extendMembership(account, 365);
        // Storing the session ties the token to this demo account, so the next request with the
        // same token reaches the same account and its data.
        found = sessions.emplace(*token, Session{account.id, std::nullopt}).first;
    }
    Account* account = findAccount(found->second.accountId);
    if (!account) {
        refusal = serviceError(401, QStringLiteral("Invalid token"));
        return std::nullopt;
    }
    // The account and session pointers lead into the maps, so they must not be used after the
    // account is deleted or the session revoked.
    return Caller{account, &found->second, *token};
}

void ServiceState::extendMembership(Account& account, double days) {
    // Time is added to the current end while the membership runs, and from now otherwise. Ten days
    // left plus 30 makes 40, whereas a membership that ended ten days ago gets the full 30.
    const QDateTime start = account.expiresAt.isValid() && account.expiresAt > now() ? account.expiresAt : now();
    // Days are converted to whole seconds so that fractions count: half a day is 43200 seconds.
    account.expiresAt = start.addSecs(static_cast<qint64>(std::llround(days * 86400.0)));
    account.memberStatus = QStringLiteral("active");
}

const ServiceState::Product* ServiceState::product(const QString& id) const {
    for (const Product& plan : products)
        if (plan.id == id) return &plan;
    return nullptr;
}

// May be called again for the same order: the status and update time are written each time, while
// the membership and commissions are handled on the first call only.
void ServiceState::settleOrder(Order& order) {
    order.status = QStringLiteral("completed");
    order.updatedAt = now();
    if (order.applied) return;
    // Set before the lookups, so the order counts as applied even when its buyer or product no
    // longer exists.
    order.applied = true;
    auto buyer = accounts.find(order.accountId);
    const Product* plan = product(order.productId);
    if (buyer == accounts.end() || !plan) return;
    // The period is multiplied by the amount ordered: three of a 30-day plan add 90 days.
    extendMembership(buyer->second, plan->period * static_cast<double>(order.amount));
    buyer->second.paid = true;
    // Commissions up the referral chain, credited to the referrers' wallets.
    const qint64 total = plan->price * order.amount;
    std::optional<qint64> up = buyer->second.referrerId;
    // Climbs one referrer per step and stops when there is none, when the account is gone or when
    // the rates run out. The last limit also ends the walk if referrers form a circle.
    for (std::size_t distance = 1; up && distance <= commissionRates.size(); ++distance) {
        auto referrer = accounts.find(*up);
        if (referrer == accounts.end()) break;
        // Distance starts at 1 and the rates at index 0. Rounding is to the nearest unit: 8999 at
        // a rate of 0.1 is 899.9 and becomes 900.
        const auto amount = static_cast<qint64>(std::llround(total * commissionRates[distance - 1]));
        commissions.push_back(
            CommissionEntry{takeId(), referrer->first, order.accountId, amount, static_cast<qint64>(distance), now()});
        referrer->second.balance += amount;
        // Each credit is paired with a history entry, so the wallet's transactions account for the
        // balance.
        referrer->second.transactions.push_back(
            transactionJson(takeId(), "credit", amount, "commission", QStringLiteral("order:%1").arg(order.id)));
        up = referrer->second.referrerId;
    }
}

// An unknown ticket id changes nothing and is not reported to the caller.
void ServiceState::adminReply(qint64 ticketId, const QString& text) {
    for (Ticket& ticket : tickets) {
        if (ticket.id != ticketId) continue;
        ticket.responses.push_back(Message{QStringLiteral("admin"), now(), text});
        ticket.status = QStringLiteral("admin_responded");
        ticket.updatedAt = now();
    }
}

// With several sessions this is the first one in the container's order, which need not be the
// newest.
std::optional<QString> ServiceState::tokenOf(qint64 accountId) const {
    for (const auto& [token, session] : sessions)
        if (session.accountId == accountId) return token;
    return std::nullopt;
}

// --- map forms ---

Json ServiceState::deviceJson(const Account& account, const Device& device) const {
    Json map = Json::object();
    map["id"] = device.id;
    // Here the user id is a number and the times end in Z, while the device inside userJson has
    // the id as text and times without a zone. The two forms are not interchangeable for a client.
    map["user_id"] = account.id;
    map["name"] = stdString(device.name);
    map["serial"] = stdString(device.serial);
    map["system"] = stdString(device.system);
    map["created_at"] = stdString(timeText(device.createdAt));
    map["updated_at"] = stdString(timeText(device.updatedAt));
    return map;
}

Json ServiceState::userJson(const Account& account, const Session& session) const {
    Json map = Json::object();
    map["id"] = account.id;
    map["email"] = stdString(account.email);
    if (!account.username.isEmpty()) map["username"] = stdString(account.username);
    map["code"] = stdString(account.referralCode);
    map["status"] = stdString(account.status);
    map["role"] = stdString(account.role);
    // The device appears only when the session is bound to one that the account still has;
    // otherwise the key is absent, not null.
    if (session.deviceId) {
        for (const Device& device : account.devices) {
            if (device.id != *session.deviceId) continue;
            Json entry = Json::object();
            entry["id"] = device.id;
            entry["name"] = stdString(device.name);
            entry["serial"] = stdString(device.serial);
            entry["system"] = stdString(device.system);
            entry["status"] = "active";
            entry["address"] = "127.0.0.1";
            entry["user_id"] = stdString(QString::number(account.id));
            entry["created_at"] = stdString(localTimeText(device.createdAt));
            entry["updated_at"] = stdString(localTimeText(device.updatedAt));
            map["device"] = std::move(entry);
        }
    }
    map["created_at"] = stdString(localTimeText(account.createdAt));
    map["updated_at"] = stdString(localTimeText(account.createdAt));
    return map;
}

Json ServiceState::membershipJson(const Account& account) const {
    const bool active = account.expiresAt.isValid() && account.expiresAt > now();
    Json map = Json::object();
    map["id"] = account.id;
    const char* live = account.memberStatus == QLatin1String("trial") ? "trial" : "active";
    // The end date outranks the stored status: a future date gives trial or active, a past one
    // gives expired even for a trial, and an account that never had a date is inactive.
    map["status"] = active ? live : (account.expiresAt.isValid() ? "expired" : "inactive");
    map["expired_at"] = account.expiresAt.isValid() ? stdString(timeText(account.expiresAt)) : "";
    map["updated_at"] = stdString(timeText(now()));
    map["paid"] = account.paid;
    map["usage"] = account.usage;
    return map;
}

Json ServiceState::productJson(const Product& plan) const {
    Json map = Json::object();
    map["id"] = stdString(plan.id);
    map["name"] = stdString(plan.name);
    map["price"] = plan.price;
    // A plan without an original price sends null, so the key is present either way.
    map["original_price"] = plan.originalPrice ? Json(*plan.originalPrice) : Json();
    map["apple_sku"] = stdString(plan.appleSku);
    map["period"] = plan.period;
    map["status"] = "active";
    map["created_at"] = "2024-05-01T10:00:00Z";
    map["updated_at"] = "2024-05-01T10:00:00Z";
    return map;
}

// The caller supplies the id, usually from takeId, and says with type whether the amount is a
// debit or a credit. An invalid date in the last argument means now.
Json ServiceState::transactionJson(qint64 id, const char* type, qint64 amount, const char* reason,
                                   const QString& reference, const QDateTime& at) {
    Json transaction = Json::object();
    transaction["id"] = stdString(QStringLiteral("txn-%1").arg(id));
    transaction["type"] = type;
    transaction["amount"] = amount;
    transaction["reason"] = reason;
    transaction["reference"] = stdString(reference);
    transaction["created_at"] = stdString(timeText(at.isValid() ? at : now()));
    return transaction;
}

Json ServiceState::orderJson(const Order& order) const {
    Json map = Json::object();
    map["id"] = order.id;
    map["product_id"] = stdString(order.productId);
    map["product_name"] = stdString(order.productName);
    map["price"] = order.price;
    map["amount"] = order.amount;
    map["status"] = stdString(order.status);
    // createPayment checks the chosen method against this same list.
    map["payment_methods"] = orderPaymentMethods;
    // The card provider's publishable key, Base64 as the service sends it.
    map["pk"] = stdString(QString::fromLatin1(QByteArray(CardProvider::kPublishableKey).toBase64()));
    map["created_at"] = stdString(localTimeText(order.createdAt));
    map["updated_at"] = stdString(localTimeText(order.updatedAt));
    return map;
}

Json ServiceState::ticketJson(const Ticket& ticket) const {
    // Starting from an array makes a ticket without replies send the text [] and not null.
    Json responses = Json::array();
    for (const Message& message : ticket.responses) {
        Json entry = Json::object();
        entry["from"] = stdString(message.from);
        // Microseconds and three more digits, as the service writes them.
        entry["time"] = stdString(message.time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                          QStringLiteral("000123"));
        entry["txt"] = stdString(message.txt);
        responses.push_back(std::move(entry));
    }
    Json map = Json::object();
    map["id"] = ticket.id;
    map["user_id"] = stdString(QString::number(ticket.accountId));
    map["subject"] = stdString(ticket.subject);
    map["content"] = stdString(ticket.content);
    map["status"] = stdString(ticket.status);
    map["responses"] = responses.dump();  // the service sends the conversation as JSON text
    map["created_at"] = stdString(timeText(ticket.createdAt));
    map["updated_at"] = stdString(timeText(ticket.updatedAt));
    return map;
}

Json ServiceState::noticeJson(const NoticeEntry& notice, const Account& account) const {
    Json map = Json::object();
    map["id"] = notice.id;
    map["title"] = stdString(notice.title);
    map["content"] = stdString(notice.content);
    map["status"] = "published";
    map["created_at"] = stdString(localTimeText(notice.createdAt));
    map["updated_at"] = stdString(localTimeText(notice.createdAt));
    // Read state belongs to the account, not the notice. The ids are kept as text in readNotices,
    // hence the conversion.
    map["is_read"] = account.readNotices.count(QString::number(notice.id)) > 0;
    return map;
}

Json ServiceState::walletJson(const Account& account) const {
    Json map = Json::object();
    map["id"] = stdString(QStringLiteral("wallet-%1").arg(account.id));
    map["balance"] = account.balance;
    map["held_balance"] = account.held;
    // The same difference that createPayment tests for wallet payments and that withdraw pays out.
    map["available_balance"] = account.balance - account.held;
    // Counted from the moment of the request, so the date moves on with each call while money is
    // held. It is null when nothing is.
    map["next_available_at"] = account.held > 0 ? Json(stdString(timeText(now().addDays(7)))) : Json();
    map["currency"] = "AUD";
    map["status"] = "active";
    return map;
}

void registerServiceRoutes(Simulator& simulator) {
    registerAccountRoutes(simulator);
    registerShopRoutes(simulator);
    registerPaymentRoutes(simulator);
    registerReferralRoutes(simulator);
    registerSupportRoutes(simulator);
}

}  // namespace nimbara::sim
