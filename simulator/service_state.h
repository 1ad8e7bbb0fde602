#pragma once

#include "simulator/sim_response.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace nimbara::sim {

class Simulator;

// The service's in-memory world behind the endpoint groups: accounts and their
// sessions and devices, memberships, plans, orders and payments, wallets, bonuses,
// referrals and commissions, notices, support tickets, ratings, the legal texts,
// the referral rule and the server list. Every simulator gets a fresh one (seeded
// as below) through sim.state<ServiceState>(); Simulator::resetState() starts over.
//
// Sessions: a token the service issued stands for its account and device. A token
// beginning with "expired" is refused with 401 "Token expired", and a revoked one
// (sign-out, device removal, account deletion) with 401 "Invalid token". Any other
// token the service never issued is taken as a demo session of its own, made on
// first use, with an active membership: transport tests need no sign-in.
//
// Verification codes are `verificationCode` (settable); every code "mailed" is
// recorded in `mailbox`.
struct ServiceState {
    struct Device {
        qint64 id = 0;
        QString name;
        QString serial;
        QString system;
        QDateTime createdAt;
        QDateTime updatedAt;
    };
    struct Account {
        qint64 id = 0;
        QString email;     // empty for user-name and guest accounts
        QString username;  // empty for e-mail and guest accounts
        QString password;
        QString status = QStringLiteral("active");  // "guest" for silent guest accounts
        QString role = QStringLiteral("user");      // "admin" may publish notices
        QString referralCode;
        std::optional<qint64> referrerId;
        QDateTime createdAt;
        // Membership.
        QString memberStatus = QStringLiteral("inactive");
        QDateTime expiresAt;  // invalid while never a member
        bool paid = false;
        Json usage = Json::object();  // the "usage" block
        qint64 deviceLimit = 5;
        std::vector<Device> devices;
        // Wallet (cents).
        qint64 balance = 0;
        qint64 held = 0;
        std::vector<Json> transactions;
        std::set<QString> claimedBonuses;
        std::set<QString> readNotices;
        std::optional<qint64> stars;
        QDateTime reviewedAt;
        QDateTime reviewUpdatedAt;
        bool demo = false;  // made for an unknown token
    };
    struct Session {
        qint64 accountId = 0;
        std::optional<qint64> deviceId;
    };
    struct Order {
        qint64 id = 0;
        qint64 accountId = 0;
        QString productId;
        QString productName;  // the plan as it was ordered, kept when the plan goes
        qint64 price = 0;     // unit price, cents
        qint64 amount = 1;
        QString status = QStringLiteral("pending");  // "completed", "cancelled", "refunded"
        QDateTime createdAt;
        QDateTime updatedAt;
        bool applied = false;  // membership days granted
    };
    struct Payment {
        qint64 id = 0;
        qint64 orderId = 0;
        QString method;
        QString status = QStringLiteral("pending");  // "succeeded", "failed"
        qint64 amount = 0;
        qint64 discount = 0;  // percent
    };
    struct Product {
        QString id;
        QString name;
        qint64 price = 0;  // cents
        std::optional<qint64> originalPrice;
        QString appleSku;
        double period = 0;  // days
    };
    struct Message {
        QString from;
        QDateTime time;
        QString txt;
    };
    struct Ticket {
        qint64 id = 0;
        qint64 accountId = 0;
        QString subject;
        QString content;
        QString status = QStringLiteral("open");  // "admin_responded", "closed"
        std::vector<Message> responses;
        QDateTime createdAt;
        QDateTime updatedAt;
    };
    struct NoticeEntry {
        qint64 id = 0;
        QString title;
        QString content;
        QDateTime createdAt;
    };
    struct CommissionEntry {
        qint64 id = 0;
        qint64 affId = 0;  // who earned it
        qint64 srcId = 0;  // whose payment it came from
        qint64 amount = 0;
        qint64 distance = 1;
        QDateTime createdAt;
    };

    ServiceState();

    // --- what tests shape ---
    QString verificationCode = QStringLiteral("246810");
    std::map<QString, std::vector<QString>> mailbox;  // e-mail -> codes sent
    // Redirect payments are completed by their payment page (GET /pay/<id>); with this
    // set, by the first status check as well.
    bool completeRedirectPaymentsOnConfirm = false;
    // The methods every order offers, in the service's order.
    std::vector<std::string> orderPaymentMethods{"balance", "card", "alipay", "wechat_pay", "klarna", "apple"};
    std::vector<double> commissionRates{0.1, 0.05};  // by distance 1, 2, ...
    // Days of membership a new guest account starts with (the demo gives some); 0: none.
    double guestMembershipDays = 0;

    std::map<qint64, Account> accounts;
    std::map<QString, Session> sessions;  // token -> session
    std::set<QString> revokedTokens;
    std::vector<Product> products;
    std::map<qint64, Order> orders;
    std::map<qint64, Payment> payments;
    std::map<QString, qint64> promoCodes;  // code -> percent
    std::vector<Ticket> tickets;
    std::vector<NoticeEntry> notices;
    std::vector<CommissionEntry> commissions;
    std::vector<Json> servers;
    Json legal = Json::object();
    // The referral rule, and beside it in the rule answer the display prices.
    Json rule = Json::object();
    Json displayPrices = Json::object();
    // How GET /public/rule carries the rule: under "rule", as the first of
    // "rules", or as the data itself.
    enum class RuleShape { nested, listed, flat };
    RuleShape ruleShape = RuleShape::nested;

    // --- operations the handlers share and tests use ---

    // The session's account, or the refusal to answer with.
    struct Caller {
        Account* account = nullptr;
        Session* session = nullptr;
        QString token;
    };
    std::optional<Caller> caller(const SimRequest& request, SimResponse& refusal);

    Account& createAccount(const QString& email, const QString& username, const QString& password,
                           const QString& status);
    Account* findByEmail(const QString& email);
    Account* findByUsername(const QString& username);
    Account* findByReferralCode(const QString& code);
    // Entries by id, nothing when there is none. A route looks up what a member names
    // through MemberRequest, which also checks that it is the member's.
    Account* findAccount(qint64 id);
    Order* findOrder(qint64 id);
    Payment* findPayment(qint64 id);
    Ticket* findTicket(qint64 id);
    // The account a control command's body names: by "id" (a guest has no e-mail
    // or username), else by "email", else by "username".
    Account* accountNamed(const Json& body);
    // Finds or adds the device by serial; nothing when the device limit is reached.
    Device* attachDevice(Account& account, const QString& name, const QString& serial, const QString& system);
    // A new token for the account and device; earlier tokens of that device end.
    QString issueToken(Account& account, std::optional<qint64> deviceId);
    void revokeWhere(qint64 accountId, std::optional<qint64> deviceId);
    void deleteAccount(qint64 accountId);
    // Adds days of membership from now or from the running expiry.
    void extendMembership(Account& account, double days);
    // An order is paid: the plan's days, the referrers' commissions.
    void settleOrder(Order& order);
    const Product* product(const QString& id) const;
    // A reply from the service's side on a ticket.
    void adminReply(qint64 ticketId, const QString& text);
    // Makes an account able to publish notices.
    void makeAdmin(qint64 accountId) { accounts.at(accountId).role = QStringLiteral("admin"); }
    // The token of the first session of an account (tests).
    std::optional<QString> tokenOf(qint64 accountId) const;

    // --- map forms as the service sends them ---
    Json userJson(const Account& account, const Session& session) const;
    Json membershipJson(const Account& account) const;
    Json deviceJson(const Account& account, const Device& device) const;
    Json orderJson(const Order& order) const;
    Json productJson(const Product& product) const;
    Json ticketJson(const Ticket& ticket) const;
    Json noticeJson(const NoticeEntry& notice, const Account& account) const;
    Json walletJson(const Account& account) const;
    // A wallet transaction: type "credit" or "debit", the amount's magnitude in
    // cents, a reason ("purchase", "withdrawal", "commission", ...) and a reference
    // of comma-separated parts ("order:<id>", "product:<id>"). Now unless `at`.
    static Json transactionJson(qint64 id, const char* type, qint64 amount, const char* reason,
                                const QString& reference, const QDateTime& at = QDateTime());

    static QString timeText(const QDateTime& time);      // "2024-05-01T10:00:00Z"
    static QString localTimeText(const QDateTime& time);  // the same without a zone
    static QDateTime now();

    // GET /member answers carry "serial", the number of membership reads so far,
    // which the transport tests use to tell one answer from another.
    qint64 memberReads = 0;

    qint64 nextId = 1000;
    qint64 takeId() { return ++nextId; }
};

// Registers the handlers of every endpoint group on the service's state.
void registerServiceRoutes(Simulator& simulator);

// The areas, each in its own file.
void registerAccountRoutes(Simulator& simulator);
void registerShopRoutes(Simulator& simulator);
void registerPaymentRoutes(Simulator& simulator);
void registerReferralRoutes(Simulator& simulator);
void registerSupportRoutes(Simulator& simulator);

// Answers of the simulated service.
SimResponse serviceOk(const Json& data, const QString& message = QStringLiteral("success"));
// Code and message; 4xx and 5xx codes travel with that HTTP status.
SimResponse serviceError(int code, const QString& message);
// Why the service refuses a request: what it names is not there or is another
// member's (told apart to nobody: both 404 "<what> not found"), or the request is
// bad (400 with `text`, the reason).
enum class Refusal { notFound, notYours, badRequest };
SimResponse serviceRefusal(Refusal why, const QString& text);
// A list as the service sends it: {"total": its size, key: the list}.
Json totalled(const char* key, Json list);
// The request's body as an object, or a 400 refusal.
std::optional<Json> bodyObject(const SimRequest& request, SimResponse& refusal);
QString jsonText(const Json& object, const char* key);

}  // namespace nimbara::sim
