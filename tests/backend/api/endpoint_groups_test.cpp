// The seventeen endpoint groups against the simulator: what goes on the wire
// (method, path, body, token), what is answered locally, which writes are never
// sent twice, how answers are read, and the simulated service behind them.
#include "app/backend/api/affiliate_api.h"
#include "app/backend/api/auth_api.h"
#include "app/backend/api/bonus_api.h"
#include "app/backend/api/commission_api.h"
#include "app/backend/api/device_api.h"
#include "app/backend/api/member_api.h"
#include "app/backend/api/notice_api.h"
#include "app/backend/api/order_api.h"
#include "app/backend/api/payment_api.h"
#include "app/backend/api/product_api.h"
#include "app/backend/api/promo_api.h"
#include "app/backend/api/public_api.h"
#include "app/backend/api/review_api.h"
#include "app/backend/api/server_api.h"
#include "app/backend/api/ticket_api.h"
#include "app/backend/api/user_api.h"
#include "app/backend/api/wallet_api.h"
#include "app/backend/models/answer_parsers.h"
#include "app/shell/settings/date_helpers.h"
#include "backend/support/sim_fixture.h"
#include "simulator/card_provider.h"
#include "simulator/service_state.h"

#include <algorithm>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::ServiceState;
using sim::Simulator;

// Requests of different groups yield different data types. Reducing each to its code and message
// gives them one type, so that they fit the same table and can be compared with one another. The
// task is taken by value and lives in the coroutine until it has been awaited.
template <typename T>
QCoro::Task<ApiStatus> statusOf(QCoro::Task<ApiResponse<T>> request) {
    const ApiResponse<T> response = co_await std::move(request);
    co_return ApiStatus{response.code, response.message};
}

// The struct goes into the requests and the text below into the expected bodies, so both have to
// be changed together. The text has no braces, which lets it stand in the middle of a larger
// object.
const DeviceFields kDesk{QStringLiteral("Desk"), QStringLiteral("SER-1"), QStringLiteral("linux 6.1")};
const char* const kDeskJson = R"("name":"Desk","serial":"SER-1","system":"linux 6.1")";

std::string withDesk(const std::string& head) { return "{" + head + kDeskJson + "}"; }

// One request of a group as it must appear on the wire.
struct Wire {
    // Shown in failure traces, and also used as a key: the test of repeated writes picks its one
    // read by the name "OrderApi.list". Renaming that row would silently drop the read from the
    // test.
    const char* name;
    // Builds the group on the client it is given and starts the request, so one row can be sent
    // under different conditions: with a token, without one, or against a broken connection.
    std::function<QCoro::Task<ApiStatus>(ApiClient&)> send;
    const char* method;
    const char* path;  // after "/v1", still encoded
    std::optional<std::string> body;  // none: no body at all
    bool session;  // sends the token; answered locally without one
    bool once;     // a write that must not reach the service twice
};

// Three tests walk this table: one compares the request on the wire, one sends without a token,
// one breaks the connection. A row added here is covered by those that its session and once flags
// select, without touching the tests.
std::vector<Wire> everyRequest() {
    // Captured by value in the rows that use it, because the functions are called after this one
    // has returned.
    const QString id = QStringLiteral("7001");
    return {
        {"AuthApi.login",
         [](ApiClient& c) {
             // The user name is not given and must be missing from the body altogether, not sent
             // as null.
             return statusOf(AuthApi(c).login({QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"), kDesk}));
         },
         "POST", "/auth/login", withDesk(R"("email":"a@b.c","password":"pw",)"), false, false},
        {"AuthApi.registerGuest", [](ApiClient& c) { return statusOf(AuthApi(c).registerGuest(kDesk)); }, "POST",
         "/auth/register", withDesk(""), false, true},
        {"AuthApi.registerAccount",
         [](ApiClient& c) {
             // The code comes after the device fields, so withDesk, which closes the object right
             // behind them, can't build this body. The absent user name and referrer leave no
             // trace in it.
             return statusOf(AuthApi(c).registerAccount({QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"),
                                                         kDesk, QStringLiteral("246810"), std::nullopt}));
         },
         "POST", "/auth/register",
         R"({"email":"a@b.c","password":"pw",)" + std::string(kDeskJson) + R"(,"code":"246810"})", false, true},
        {"AuthApi.sendResetCode",
         [](ApiClient& c) {
             // A code given by mistake is not sent with the request for one.
             return statusOf(AuthApi(c).sendResetCode(
                 {QStringLiteral("a@b.c"), QStringLiteral("new-pass"), kDesk, QStringLiteral("111111")}));
         },
         "POST", "/auth/reset", withDesk(R"("email":"a@b.c","password":"new-pass",)"), false, false},
        {"AuthApi.resetPassword",
         [](ApiClient& c) {
             // Same method and path as the request for a code; the code in the body is what tells
             // the two apart. This one carries out the change and is therefore marked as a write
             // that must not be repeated.
             return statusOf(AuthApi(c).resetPassword(
                 {QStringLiteral("a@b.c"), QStringLiteral("new-pass"), kDesk, QStringLiteral("246810")}));
         },
         "POST", "/auth/reset",
         R"({"email":"a@b.c","password":"new-pass",)" + std::string(kDeskJson) + R"(,"code":"246810"})", false,
         true},
        {"AuthApi.deleteAccount",
         [](ApiClient& c) {
             // The code "1" is given on purpose and must not appear in the body: this call leaves
             // it out, and only deleteAccountWithCode sends one. The account is named by its user
             // name here, so no email key is expected.
             return statusOf(AuthApi(c).deleteAccount(
                 {std::nullopt, QStringLiteral("someone01"), QStringLiteral("pw"), kDesk, QStringLiteral("1")}));
         },
         "POST", "/auth/delete", withDesk(R"("username":"someone01","password":"pw",)"), false, false},
        {"AuthApi.deleteAccountWithCode",
         [](ApiClient& c) {
             // Shares its path with the call above, but the code makes it final, so it carries the
             // once flag that the other lacks.
             return statusOf(AuthApi(c).deleteAccountWithCode(
                 {QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"), kDesk, QStringLiteral("246810")}));
         },
         "POST", "/auth/delete",
         R"({"email":"a@b.c","password":"pw",)" + std::string(kDeskJson) + R"(,"code":"246810"})", false, true},
        {"UserApi.get", [](ApiClient& c) { return statusOf(UserApi(c).get()); }, "POST", "/user", std::nullopt, true,
         false},
        {"MemberApi.get", [](ApiClient& c) { return statusOf(MemberApi(c).get()); }, "GET", "/member", std::nullopt,
         true, false},
        {"MemberApi.getConfig", [](ApiClient& c) { return statusOf(MemberApi(c).getConfig()); }, "POST", "/member",
         std::nullopt, true, false},
        {"DeviceApi.list", [](ApiClient& c) { return statusOf(DeviceApi(c).list()); }, "POST", "/device", std::nullopt,
         true, false},
        {"DeviceApi.remove", [](ApiClient& c) { return statusOf(DeviceApi(c).remove(QStringLiteral("SER 1/2"))); },
         "DELETE", "/device/SER%201%2F2", std::nullopt, true, true},
        {"OrderApi.list", [](ApiClient& c) { return statusOf(OrderApi(c).list()); }, "GET", "/order", std::nullopt, true,
         false},
        {"OrderApi.create", [](ApiClient& c) { return statusOf(OrderApi(c).create({QStringLiteral("2"), 3})); }, "POST",
         "/order", R"({"product_id":"2","amount":3})", true, true},
        {"OrderApi.cancel", [id](ApiClient& c) { return statusOf(OrderApi(c).cancel(id)); }, "DELETE", "/order/7001",
         std::nullopt, true, true},
        {"OrderApi.confirm", [id](ApiClient& c) { return statusOf(OrderApi(c).confirm(id)); }, "PUT",
         "/confirm/order/7001", std::nullopt, true, true},
        {"PaymentApi.create",
         [id](ApiClient& c) {
             // All four values are given and all four are expected. The next row is its
             // counterpart: an absent token and an empty promo code both disappear from the body
             // instead of being sent as null or as an empty text.
             return statusOf(PaymentApi(c).create(id, QStringLiteral("card"), QStringLiteral("tok_visa"),
                                                  QStringLiteral("SPRING10")));
         },
         "POST", "/payment", R"({"id":"7001","method":"card","token":"tok_visa","promo_code":"SPRING10"})", true,
         true},
        {"PaymentApi.create (no token, empty promo)",
         [id](ApiClient& c) { return statusOf(PaymentApi(c).create(id, QStringLiteral("balance"), std::nullopt, QString())); },
         "POST", "/payment", R"({"id":"7001","method":"balance"})", true, true},
        {"PaymentApi.confirm", [](ApiClient& c) { return statusOf(PaymentApi(c).confirm(9001)); }, "PUT",
         "/confirm/payment/9001", std::nullopt, true, true},
        {"PromoApi.check", [](ApiClient& c) { return statusOf(PromoApi(c).check(QStringLiteral("  spring10 "))); },
         "POST", "/promo", R"({"code":"SPRING10"})", true, false},
        {"ProductApi.list", [](ApiClient& c) { return statusOf(ProductApi(c).list()); }, "POST", "/public/product", "{}",
         false, false},
        {"ServerApi.list", [](ApiClient& c) { return statusOf(ServerApi(c).list()); }, "GET", "/public/server",
         std::nullopt, false, false},
        {"PublicApi.legal", [](ApiClient& c) { return statusOf(PublicApi(c).legal()); }, "GET", "/public/legal",
         std::nullopt, false, false},
        {"PublicApi.rule", [](ApiClient& c) { return statusOf(PublicApi(c).rule()); }, "GET", "/public/rule",
         std::nullopt, false, false},
        {"PublicApi.bonuses", [](ApiClient& c) { return statusOf(PublicApi(c).bonuses()); }, "POST", "/public/bonus",
         std::nullopt, false, false},
        {"BonusApi.list", [](ApiClient& c) { return statusOf(BonusApi(c).list()); }, "GET", "/bonus", std::nullopt,
         true, false},
        {"BonusApi.claim", [](ApiClient& c) { return statusOf(BonusApi(c).claim({QStringLiteral("welcome_bonus")})); },
         "POST", "/bonus", R"({"name":"welcome_bonus"})", true, true},
        {"NoticeApi.list", [](ApiClient& c) { return statusOf(NoticeApi(c).list()); }, "GET", "/notices", std::nullopt,
         true, false},
        {"NoticeApi.unreadCount", [](ApiClient& c) { return statusOf(NoticeApi(c).unreadCount()); }, "GET",
         "/notices/unread-count", std::nullopt, true, false},
        {"NoticeApi.markRead", [](ApiClient& c) { return statusOf(NoticeApi(c).markRead(QStringLiteral("n/1"))); },
         "POST", "/notices/n%2F1/read", "{}", true, false},
        {"NoticeApi.markAllRead", [](ApiClient& c) { return statusOf(NoticeApi(c).markAllRead()); }, "POST",
         "/notices/read-all", "{}", true, false},
        {"NoticeApi.publish",
         [](ApiClient& c) {
             // An administration path, but an ordinary session request on the wire: the client
             // doesn't check the role, the service refuses those who may not publish.
             return statusOf(NoticeApi(c).publish(QStringLiteral("Title"), QStringLiteral("Some content")));
         },
         "POST", "/admin/notices", R"({"title":"Title","content":"Some content"})", true, true},
        {"TicketApi.list", [](ApiClient& c) { return statusOf(TicketApi(c).list()); }, "GET", "/ticket", std::nullopt,
         true, false},
        {"TicketApi.create",
         [](ApiClient& c) { return statusOf(TicketApi(c).create({QStringLiteral("S"), QStringLiteral("C")})); },
         "POST", "/ticket", R"({"subject":"S","content":"C"})", true, true},
        {"TicketApi.reply", [](ApiClient& c) { return statusOf(TicketApi(c).reply(3001, {QStringLiteral("R")})); },
         "PUT", "/ticket/3001", R"({"response":"R"})", true, true},
        {"AffiliateApi.get", [](ApiClient& c) { return statusOf(AffiliateApi(c).get()); }, "GET", "/affiliate",
         std::nullopt, true, false},
        {"AffiliateApi.downline", [](ApiClient& c) { return statusOf(AffiliateApi(c).downline()); }, "POST",
         "/affiliate", "{}", true, false},
        {"AffiliateApi.downline (depth)", [](ApiClient& c) { return statusOf(AffiliateApi(c).downline({2})); }, "POST",
         "/affiliate", R"({"depth":2})", true, false},
        {"CommissionApi.stats", [](ApiClient& c) { return statusOf(CommissionApi(c).stats()); }, "GET", "/commission",
         std::nullopt, true, false},
        {"CommissionApi.history", [](ApiClient& c) { return statusOf(CommissionApi(c).history()); }, "POST",
         "/commission", std::nullopt, true, false},
        {"WalletApi.balance", [](ApiClient& c) { return statusOf(WalletApi(c).balance()); }, "GET", "/wallet",
         std::nullopt, true, false},
        {"WalletApi.detail", [](ApiClient& c) { return statusOf(WalletApi(c).detail()); }, "POST", "/wallet",
         std::nullopt, true, false},
        {"WalletApi.withdraw",
         [](ApiClient& c) { return statusOf(WalletApi(c).withdraw({"N", "A", "Ad", "C", "P", "AUD"})); }, "PUT",
         "/wallet", R"({"name":"N","account":"A","address":"Ad","city":"C","post":"P","target_currency":"AUD"})", true,
         true},
        {"ReviewApi.get", [](ApiClient& c) { return statusOf(ReviewApi(c).get()); }, "GET", "/review", std::nullopt,
         true, false},
        {"ReviewApi.submit", [](ApiClient& c) { return statusOf(ReviewApi(c).submit({5})); }, "POST", "/review",
         R"({"stars":5})", true, true},
    };
}

class EndpointGroupsTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        sim::registerServiceRoutes(sim);  // the base puts the transport's demo /member back
    }
    // The same state that the simulator's routes work on. A test can read a verification code from
    // it, change a rule or add an operator's reply, and the next request sees the change.
    ServiceState& service() { return sim.state<ServiceState>(); }
};

TEST_F(EndpointGroupsTest, EveryRequestGoesOutAsDescribed) {
    client.setToken(QStringLiteral("tok-A"));
    for (const Wire& wire : everyRequest()) {
        SCOPED_TRACE(wire.name);
        // Emptied for each row, so that the list below holds this row's requests alone and a
        // hidden second request or a retry shows up as a wrong count.
        sim.clearRecords();
        // The result is ignored on purpose. What counts is what arrived at the simulator, whether
        // or not the service could do anything with the made-up ids.
        await(wire.send(client));
        const QList<sim::SimRequest> sent = sim.requests();
        // Has to stop the test rather than just note the failure, because taking the front of an
        // empty list is undefined.
        ASSERT_EQ(sent.size(), 1);
        const sim::SimRequest& request = sent.front();
        EXPECT_EQ(request.method, QLatin1String(wire.method));
        // The path is compared in its encoded form: the serial "SER 1/2" has to arrive as
        // SER%201%2F2. With the slash left as it is, the service would see two path segments.
        EXPECT_EQ(request.path, Simulator::api(QLatin1String(wire.path)));
        EXPECT_EQ(request.query, QString());
        // No token on a request that does not need the session, even while one exists.
        EXPECT_EQ(request.header("Authorization"),
                  wire.session ? std::optional<QByteArray>("Bearer tok-A") : std::nullopt);
        // No body and an empty object are different things: the product list sends "{}", while the
        // public bonus list, also a POST, must send nothing at all.
        if (wire.body)
            EXPECT_EQ(request.json(), Json::parse(*wire.body));
        else
            EXPECT_TRUE(request.body.isEmpty()) << request.body.constData();
    }
}

TEST_F(EndpointGroupsTest, SessionRequestsWithoutATokenAreAnsweredLocally) {
    int callbacks = 0;
    client.setOnAuthRequired([&] { ++callbacks; });
    int sessionRequests = 0;
    for (const Wire& wire : everyRequest()) {
        if (!wire.session) continue;
        SCOPED_TRACE(wire.name);
        // Counted from the table rather than written as a number, so new rows need no change here.
        ++sessionRequests;
        EXPECT_EQ(await(wire.send(client)), (ApiStatus{401, QStringLiteral("Authentication required")}));
    }
    // Together the two counts show that the refusals were made on this side: nothing reached the
    // simulator, and the callback ran once for each refused request.
    EXPECT_EQ(sim.totalHits(), 0);
    EXPECT_EQ(callbacks, sessionRequests);
}

// Path parameters are one encoded segment each; an empty one is refused here.
TEST_F(EndpointGroupsTest, EmptyPathParametersAreRefusedWithoutSending) {
    // With a token in place the session check is passed, so a refusal can only come from the path
    // parameter. Without it the answer would be the local 401.
    client.setToken(QStringLiteral("tok-A"));
    const ApiStatus refused{400, QStringLiteral("Invalid path parameter")};
    EXPECT_EQ(await(statusOf(DeviceApi(client).remove(QString()))), refused);
    EXPECT_EQ(await(statusOf(OrderApi(client).cancel(QString()))), refused);
    EXPECT_EQ(await(statusOf(OrderApi(client).confirm(QString()))), refused);
    EXPECT_EQ(await(statusOf(NoticeApi(client).markRead(QString()))), refused);
    // Not empty, but no usable segment either: a URL that is normalised would fold
    // /notices/../read into /read and so reach another route.
    EXPECT_EQ(await(statusOf(NoticeApi(client).markRead(QStringLiteral("..")))), refused);
    EXPECT_EQ(sim.totalHits(), 0);
}

// A write that may have reached the service is not sent again: the connection is
// reset under each of them once. A read is tried again at once on a fresh client.
TEST_F(EndpointGroupsTest, WritesThatMayHaveArrivedAreNotSentTwice) {
    client.setToken(QStringLiteral("tok-A"));
    for (const Wire& wire : everyRequest()) {
        // Rows without the flag are skipped, except for the order list, which shows the other side
        // of the rule: that a request free to be repeated really is.
        if (!wire.once && QLatin1String(wire.name) != QLatin1String("OrderApi.list")) continue;
        SCOPED_TRACE(wire.name);
        // Counts and scripts start afresh for each row. The guest and the account registration
        // share POST /auth/register, and each of them expects exactly one hit.
        sim.resetControl();
        const QString path = Simulator::api(QLatin1String(wire.path));
        sim.script(QLatin1String(wire.method), path, ScriptedAnswer::reset());
        const ApiStatus status = await(wire.send(client));
        if (wire.once) {
            // -1 stands for a failure of the connection. The caller learns that the outcome is
            // unknown, and the single hit proves that nothing was repeated behind its back.
            EXPECT_EQ(status.code, -1);
            EXPECT_EQ(sim.hits(QLatin1String(wire.method), path), 1);
        } else {
            // The first attempt meets the scripted reset, the second gets the service's normal
            // answer: two hits for one successful call.
            EXPECT_EQ(status.code, 0);
            EXPECT_EQ(sim.hits(QLatin1String(wire.method), path), 2);
        }
    }
}

TEST_F(EndpointGroupsTest, AnswerShapes) {
    client.setToken(QStringLiteral("tok-A"));
    // Wraps the data in an envelope with code 0, so whatever fails below fails while the data is
    // read, not because the service refused.
    const auto script = [&](const char* method, const char* path, const char* data) {
        sim.script(QLatin1String(method), Simulator::api(QLatin1String(path)),
                   ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(data)));
    };
    // The bonus lists take a bare array only.
    script("GET", "/bonus", R"({"bonuses":[{"name":"welcome_bonus","days":3}]})");
    // The wrapped form is not reported as an error: the call succeeds with a list that is there
    // but empty. A change of the service's format would therefore look like an account without
    // bonuses.
    auto bonuses = await(BonusApi(client).list());
    EXPECT_EQ(bonuses.code, 0);
    EXPECT_TRUE(bonuses.data && bonuses.data->empty());
    script("GET", "/bonus", R"([{"name":"welcome_bonus","days":3}])");
    EXPECT_EQ(await(BonusApi(client).list()).data->size(), 1u);

    // Orders as a bare array read like the wrapped list.
    script("GET", "/order", R"([{"id":1},{"id":2}])");
    EXPECT_EQ(await(OrderApi(client).list()).data->size(), 2u);

    // One element of the ticket list that is not an object fails the whole answer.
    script("GET", "/ticket", R"({"tickets":[{"id":1},"two"]})");
    // The good first ticket is not handed out either: the answer is a 500 without data, so a
    // caller can't mistake part of a list for the whole.
    const auto tickets = await(TicketApi(client).list());
    EXPECT_EQ(tickets.code, 500);
    EXPECT_TRUE(tickets.message.startsWith(QStringLiteral("Unexpected error: "))) << tickets.message.toStdString();
    EXPECT_FALSE(tickets.data);

    script("GET", "/public/legal", R"({"legals":[]})");
    // An empty list of documents counts as a failure, and its reason comes through behind the
    // prefix "Unexpected error: ".
    EXPECT_EQ(await(statusOf(PublicApi(client).legal())),
              (ApiStatus{500, QStringLiteral("Unexpected error: No legal document found")}));
    // The rule answer's data is passed on as a map (the rule is read from it later);
    // data that is no map fails.
    script("GET", "/public/rule", R"({"other":{}})");
    EXPECT_EQ(*await(PublicApi(client).rule()).data, Json::parse(R"({"other":{}})"));
    script("GET", "/public/rule", R"([{"rule":{}}])");
    EXPECT_EQ(await(statusOf(PublicApi(client).rule())).code, 500);

    // A time text that does not read is a malformed answer.
    script("GET", "/public/server", R"({"servers":[{"id":1,"created_at":"yesterday"}]})");
    // A malformed time gets the general text about the response format, unlike the missing field
    // below, whose name is passed on in the message.
    EXPECT_EQ(await(statusOf(ServerApi(client).list())),
              (ApiStatus{500, QStringLiteral("Invalid response format from server")}));

    // An affiliate answer missing a required field fails with its name.
    script("GET", "/affiliate", R"({"id":1,"code":"NB1"})");
    // The id and the code are there, so the tier is the field that the message has to name.
    // Filling in a default instead would show a made-up level to the user.
    EXPECT_EQ(await(statusOf(AffiliateApi(client).get())),
              (ApiStatus{500, QStringLiteral("Unexpected error: API missing required field: tier")}));

    // A 502 page without an envelope is a failure with its status; an HTML 200 is a bad body.
    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/wallet")),
               ScriptedAnswer::respond(sim::SimResponse::raw(502, "text/html", "<html>Bad Gateway</html>")));
    // With no envelope to read a code from, the HTTP status itself becomes the code. The HTML page
    // below arrives with status 200, which can't serve as a failure code, so it is turned into
    // 500.
    EXPECT_EQ(await(statusOf(WalletApi(client).balance())).code, 502);
    sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/review")),
               ScriptedAnswer::respond(sim::SimResponse::raw(200, "text/html", "<html>hi</html>")));
    EXPECT_EQ(await(statusOf(ReviewApi(client).get())),
              (ApiStatus{500, QStringLiteral("Invalid response format from server")}));

    // A body without code and message is a success with an empty message.
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/public/product")),
               ScriptedAnswer::respond(sim::SimResponse::json(200, Json::parse(R"({"data":[{"id":"9"}]})"))));
    const auto products = await(ProductApi(client).list());
    // The missing code is taken as 0 because the HTTP status was a success. The list itself is
    // also read here from a bare array under data.
    EXPECT_EQ(products.code, 0);
    EXPECT_EQ(products.message, QString());
    EXPECT_EQ(products.data->products.at(0).id, QStringLiteral("9"));

    // A removal's data is not read.
    sim.script(QStringLiteral("DELETE"), Simulator::api(QStringLiteral("/device/SER-1")),
               ScriptedAnswer::envelope(0, QStringLiteral("gone"), Json::parse(R"({"x":1})")));
    // Data in the envelope of a removal is dropped, so callers have the code alone to go by.
    EXPECT_FALSE(await(DeviceApi(client).remove(QStringLiteral("SER-1"))).data);

    // The configuration is "" when null; of another kind it fails.
    script("POST", "/member", R"({"config":null})");
    EXPECT_EQ(await(MemberApi(client).getConfig()).data, QString());
    script("POST", "/member", R"({"config":12})");
    EXPECT_EQ(await(MemberApi(client).getConfig()).code, 500);
}

// Only POST /member answered 401 reports the expired session.
TEST_F(EndpointGroupsTest, OnlyTheConfigurationRequestReportsAnExpiredSession) {
    int callbacks = 0;
    client.setOnAuthRequired([&] { ++callbacks; });
    // The simulator refuses this token with 401. The requests do go out, in contrast to those made
    // with no token at all, which are refused locally.
    client.setToken(QStringLiteral("expired-session"));
    EXPECT_EQ(await(statusOf(MemberApi(client).get())).code, 401);
    EXPECT_EQ(await(statusOf(UserApi(client).get())).code, 401);
    // Two expired answers and no callback so far. The callback does fire for other session
    // requests too, but then because the token is missing, not because the service turned it down.
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(await(statusOf(MemberApi(client).getConfig())), (ApiStatus{401, QStringLiteral("Token expired")}));
    EXPECT_EQ(callbacks, 1);
}

// --- the simulated service, through the groups ---

TEST_F(EndpointGroupsTest, AccountsSessionsAndDevices) {
    // One group object serves the whole test while the client's token changes several times. That
    // works because the sign-in requests carry no token, whichever one is set.
    AuthApi auth(client);
    const QString email = QStringLiteral("new@nimbara.test");
    RegisterRequest signUp{email, std::nullopt, QStringLiteral("password1"), kDesk, std::nullopt, std::nullopt};
    const auto asked = await(auth.registerAccount(signUp));
    // This 401 is no expired session: it asks for the second step of the registration. Callers
    // recognise it by the words in the message, which are compared here without regard to case.
    EXPECT_EQ(asked.code, 401);
    EXPECT_TRUE(asked.message.toLower().contains(QStringLiteral("verification required")));
    // The first attempt created no account but sent one mail. The same request is then repeated
    // with a code, first a wrong one and afterwards the one from the service's state.
    ASSERT_EQ(service().mailbox[email].size(), 1u);
    signUp.code = QStringLiteral("000000");
    EXPECT_EQ(await(auth.registerAccount(signUp)).message, QStringLiteral("Invalid verification code"));
    signUp.code = service().verificationCode;
    const auto made = await(auth.registerAccount(signUp));
    ASSERT_EQ(made.code, 0);
    ASSERT_FALSE(made.data->token.isEmpty());

    client.setToken(made.data->token);
    const auto user = await(UserApi(client).get());
    ASSERT_EQ(user.code, 0) << user.message.toStdString();
    EXPECT_EQ(user.data->email, email);
    EXPECT_EQ(user.data->status, QStringLiteral("active"));
    ASSERT_TRUE(user.data->device);
    // The id that comes with the new token is the id of the device, not of the user.
    EXPECT_EQ(user.data->device->id, made.data->id);
    EXPECT_EQ(user.data->device->serial, QStringLiteral("SER-1"));
    // A valid session without a membership gets 403, which keeps it apart from the 401 of an ended
    // session.
    EXPECT_EQ(await(statusOf(MemberApi(client).getConfig())),
              (ApiStatus{403, QStringLiteral("No active membership")}));

    // A second device signs in and removes the first, whose session ends with it.
    const auto second = await(auth.login({email, std::nullopt, QStringLiteral("password1"),
                                          {QStringLiteral("Laptop"), QStringLiteral("SER 2"), QStringLiteral("linux")}}));
    ASSERT_EQ(second.code, 0);
    client.setToken(second.data->token);
    auto devices = await(DeviceApi(client).list());
    ASSERT_EQ(devices.code, 0);
    EXPECT_EQ(devices.data->devices.size(), 2u);
    EXPECT_EQ(devices.data->deviceLimit, 5);
    // The first removal succeeds and the second finds nothing, so a repeated removal is answered
    // differently from the first one.
    EXPECT_EQ(await(statusOf(DeviceApi(client).remove(QStringLiteral("SER-1")))).code, 0);
    EXPECT_EQ(await(statusOf(DeviceApi(client).remove(QStringLiteral("SER-1")))).code, 404);
    EXPECT_EQ(await(DeviceApi(client).list()).data->devices.at(0).serial, QStringLiteral("SER 2"));
    // Back to the first device's token: it was valid until its device was removed, and nobody
    // signed it out.
    client.setToken(made.data->token);
    EXPECT_EQ(await(statusOf(UserApi(client).get())), (ApiStatus{401, QStringLiteral("Invalid token")}));

    EXPECT_EQ(await(statusOf(auth.login({email, std::nullopt, QStringLiteral("wrong"), kDesk}))),
              (ApiStatus{401, QStringLiteral("Invalid credentials")}));

    // Password reset: a code first, then a new session; the old one ends.
    const auto resetAsk = await(auth.sendResetCode({email, QStringLiteral("password2"), kDesk, std::nullopt}));
    // As with the registration, 401 is the request for a code here. The password changes with the
    // next call, which repeats the same data together with the code.
    EXPECT_EQ(resetAsk.code, 401);
    EXPECT_TRUE(resetAsk.message.toLower().contains(QStringLiteral("verification")));
    const auto reset =
        await(auth.resetPassword({email, QStringLiteral("password2"), kDesk, service().verificationCode}));
    ASSERT_EQ(reset.code, 0);
    EXPECT_TRUE(reset.data->contains("token"));
    EXPECT_TRUE(reset.data->contains("id"));
    // The reset was made from the other device, yet this session ends as well: a new password
    // closes the sessions opened with the old one.
    client.setToken(second.data->token);
    EXPECT_EQ(await(statusOf(UserApi(client).get())).code, 401);

    // E-mail accounts are deleted with a code.
    DeleteAccountRequest goodbye{email, std::nullopt, QStringLiteral("password2"), kDesk, std::nullopt};
    // Without a code the account stays and a code is asked for; the same request then goes through
    // with it. Signing in afterwards fails with 401, as it does for a wrong password.
    EXPECT_TRUE(await(auth.deleteAccount(goodbye)).message.toLower().contains(QStringLiteral("verification")));
    goodbye.code = service().verificationCode;
    EXPECT_EQ(await(auth.deleteAccountWithCode(goodbye)).code, 0);
    EXPECT_EQ(await(statusOf(auth.login({email, std::nullopt, QStringLiteral("password2"), kDesk}))).code, 401);
}

TEST_F(EndpointGroupsTest, UserNameAndGuestAccounts) {
    AuthApi auth(client);
    // With a user name and no e-mail address there is nothing to verify, so the account is made in
    // one step and without a code.
    const RegisterRequest named{std::nullopt, QStringLiteral("someone01"), QStringLiteral("password1"), kDesk,
                                std::nullopt, std::nullopt};
    ASSERT_EQ(await(auth.registerAccount(named)).code, 0);
    // The identical request again: the name is now in use, and the service answers 409 instead of
    // signing the existing account in.
    const auto taken = await(auth.registerAccount(named));
    EXPECT_EQ(taken.code, 409);
    EXPECT_TRUE(taken.message.contains(QStringLiteral("already taken")));

    const auto guest = await(auth.registerGuest(kDesk));
    ASSERT_EQ(guest.code, 0);
    client.setToken(guest.data->token);
    const auto user = await(UserApi(client).get());
    EXPECT_EQ(user.data->status, QStringLiteral("guest"));
    // The guest registered with device data alone, so the user name is absent, not an empty text.
    EXPECT_FALSE(user.data->username);

    // A user-name account is deleted in one step.
    EXPECT_EQ(await(statusOf(auth.deleteAccount(
                  {std::nullopt, QStringLiteral("someone01"), QStringLiteral("password1"), kDesk, std::nullopt}))),
              (ApiStatus{0, QStringLiteral("Account deleted")}));
}

// Signs up a user-name account and takes its session.
QString signUp(ApiClient& client, const QString& username, const std::optional<QString>& referrer = std::nullopt) {
    // The name must not have been used before in the same test, since a second registration under
    // it is answered with 409.
    const auto made = await(AuthApi(client).registerAccount(
        {std::nullopt, username, QStringLiteral("password1"), kDesk, std::nullopt, referrer}));
    // A fatal assertion can't be used here, because googletest allows it only in functions that
    // return nothing.
    EXPECT_EQ(made.code, 0) << made.message.toStdString();
    // Replaces the session of whoever was signed in before. A test that works with two accounts
    // has to keep the first token and set it again.
    client.setToken(made.data->token);
    return made.data->token;
}

TEST_F(EndpointGroupsTest, PlansOrdersPaymentsAndBonuses) {
    signUp(client, QStringLiteral("shopper01"));
    const auto products = await(ProductApi(client).list());
    ASSERT_EQ(products.code, 0);
    ASSERT_EQ(products.data->products.size(), 5u);
    EXPECT_TRUE(std::any_of(products.data->products.begin(), products.data->products.end(),
                            [](const Product& plan) { return plan.period == 730.0; }));

    // The order starts as pending and brings along what a payment needs: the accepted methods and
    // the card provider's publishable key, which is encoded in Base64.
    const auto order = await(OrderApi(client).create({QStringLiteral("2"), 1}));
    ASSERT_EQ(order.code, 0);
    EXPECT_EQ(order.data->status, QStringLiteral("pending"));
    EXPECT_TRUE(order.data->paymentMethods.contains(QStringLiteral("card")));
    EXPECT_EQ(QByteArray::fromBase64(order.data->pk->toLatin1()), QByteArray(sim::CardProvider::kPublishableKey));
    // A card token as the card provider stand-in issues them.
    sim.state<sim::CardProvider>().tokens[QStringLiteral("tok_visa")] = {};
    EXPECT_EQ(await(statusOf(OrderApi(client).create({QStringLiteral("99"), 1}))).code, 404);

    const auto paid = await(PaymentApi(client).create(order.data->id, QStringLiteral("card"), QStringLiteral("tok_visa"),
                                                      QStringLiteral("SPRING10")));
    ASSERT_EQ(paid.code, 0);
    // A card payment is finished in this one call, unlike the redirect payment below. The promo
    // code goes with the payment, not with the order, and its discount of 10 comes back in the
    // answer.
    EXPECT_EQ((*paid.data)["status"], "succeeded");
    EXPECT_EQ((*paid.data)["promo_discount"], 10);
    // The order is confirmed after its payment and then reads completed. The membership becomes
    // active as a result, which the next two requests rely on.
    EXPECT_EQ(await(OrderApi(client).confirm(order.data->id)).data->status, QStringLiteral("completed"));
    const auto member = await(MemberApi(client).get());
    EXPECT_EQ(member.data->status, QStringLiteral("active"));
    EXPECT_TRUE(tryParseUtcTimestamp(member.data->expiredAt));
    const auto config = await(MemberApi(client).getConfig());
    ASSERT_EQ(config.code, 0);
    // The configuration is transported as Base64 around a JSON text, so it has to be decoded
    // before it can be parsed. Without the active membership this request would end in 403.
    EXPECT_TRUE(Json::parse(QByteArray::fromBase64(config.data->toLatin1()).toStdString()).contains("outbounds"));
    EXPECT_EQ(await(OrderApi(client).list()).data->size(), 1u);
    // Money has been taken for this order, so it can't be cancelled any more. The third order
    // below is still pending and can.
    EXPECT_EQ(await(statusOf(OrderApi(client).cancel(order.data->id))),
              (ApiStatus{400, QStringLiteral("Order already paid")}));

    // A redirect payment waits for its page, here for its first status check.
    service().completeRedirectPaymentsOnConfirm = true;
    const auto second = await(OrderApi(client).create({QStringLiteral("1"), 2}));
    // No card token is given for this method. The payment stays pending and names a page, here one
    // on the simulator's own address.
    const auto redirect = await(PaymentApi(client).create(second.data->id, QStringLiteral("alipay")));
    ASSERT_EQ(redirect.code, 0);
    EXPECT_EQ((*redirect.data)["status"], "pending");
    EXPECT_TRUE((*redirect.data)["redirect_url"].get<std::string>().starts_with(sim.baseUrl().toStdString()));
    // The check takes the number of the payment from the answer before, not the id of the order.
    // With the flag set above, this very call completes the payment.
    const auto confirmed = await(PaymentApi(client).confirm((*redirect.data)["id"].get<qint64>()));
    EXPECT_EQ((*confirmed.data)["status"], "succeeded");
    const auto third = await(OrderApi(client).create({QStringLiteral("1"), 1}));
    EXPECT_EQ(await(statusOf(OrderApi(client).cancel(third.data->id))).code, 0);
    // The order's state is what refuses the payment: once cancelled, an order can't be paid later.
    EXPECT_EQ(await(statusOf(PaymentApi(client).create(third.data->id, QStringLiteral("card"), QStringLiteral("t")))),
              (ApiStatus{400, QStringLiteral("Order is not payable")}));

    // The code is typed in small letters with spaces around it and is still found, because the
    // client trims it and puts it in capitals before sending.
    EXPECT_EQ((*await(PromoApi(client).check(QStringLiteral(" halfhalf "))).data)["discount"], 50);
    EXPECT_EQ(await(statusOf(PromoApi(client).check(QStringLiteral("nope")))).code, 404);

    const auto bonuses = await(BonusApi(client).list());
    ASSERT_EQ(bonuses.data->size(), 3u);
    EXPECT_EQ(bonuses.data->at(0).available, true);
    // A bonus can be claimed once per account: the second attempt is refused. The referral bonus
    // fails for another reason, as this account signed up without a referrer's code.
    const auto claimed = await(BonusApi(client).claim({QStringLiteral("welcome_bonus")}));
    EXPECT_EQ(claimed.data->claimed, true);
    EXPECT_EQ(await(statusOf(BonusApi(client).claim({QStringLiteral("welcome_bonus")}))),
              (ApiStatus{400, QStringLiteral("Already claimed")}));
    EXPECT_EQ(await(statusOf(BonusApi(client).claim({QStringLiteral("refer_bonus")}))),
              (ApiStatus{400, QStringLiteral("No referrer")}));
    // The public list goes out without the token, even though one is set. It has the same three
    // entries, but the first is not shown as available.
    const auto open = await(PublicApi(client).bonuses());
    ASSERT_EQ(open.data->size(), 3u);
    EXPECT_FALSE(open.data->at(0).available);
}

TEST_F(EndpointGroupsTest, ReferralsCommissionsAndTheWallet) {
    signUp(client, QStringLiteral("referrer01"));
    // Kept before the buyer signs up, because that replaces the client's token. The referral code
    // has to be read now as well, while this session is still the active one.
    const QString referrerToken = *client.token();
    const QString code = *await(UserApi(client).get()).data->code;

    signUp(client, QStringLiteral("buyer0001"), code);
    // The second bonus is open to this account because it signed up with a referrer's code.
    EXPECT_EQ(await(BonusApi(client).list()).data->at(1).available, true);
    // The payment below is what earns the commission; registering the buyer alone brings the
    // referrer nothing to withdraw.
    const auto order = await(OrderApi(client).create({QStringLiteral("4"), 1}));
    sim.state<sim::CardProvider>().tokens[QStringLiteral("tok_visa")] = {};
    ASSERT_EQ(await(statusOf(PaymentApi(client).create(order.data->id, QStringLiteral("card"), QStringLiteral("tok_visa"))))
                  .code,
              0);

    client.setToken(referrerToken);
    const auto account = await(AffiliateApi(client).get());
    ASSERT_EQ(account.code, 0) << account.message.toStdString();
    EXPECT_EQ(account.data->code, code);
    EXPECT_EQ(account.data->totalCount, 1);
    // Amounts are whole cents: 10 % of 8999 is 899.9, which is rounded to 900. Cutting off the
    // fraction would give 899. The same 900 has to appear in the downline, the statistics and the
    // wallet.
    EXPECT_EQ(account.data->totalCommission, 900);  // 10 % of 89.99
    const auto downline = await(AffiliateApi(client).downline({2}));
    // A depth of 2 yields two lists, one per level, although the only buyer stands in the first.
    // Callers can go by the position of a list without checking which levels have members.
    ASSERT_EQ(downline.data->downline.size(), 2u);
    EXPECT_EQ(downline.data->downline[0].at(0).commission, 900);
    EXPECT_EQ(await(CommissionApi(client).stats()).data->amountAt(1), 900);
    EXPECT_EQ(await(CommissionApi(client).history()).data->commissions.size(), 1u);

    const auto wallet = await(WalletApi(client).balance());
    ASSERT_EQ(wallet.code, 0);
    EXPECT_EQ(wallet.data->balance, 900);
    EXPECT_EQ(wallet.data->currency, QStringLiteral("AUD"));
    const auto detail = await(WalletApi(client).detail());
    ASSERT_EQ((*detail.data)["transactions"].size(), 1u);
    const Json& credit = (*detail.data)["transactions"].front();
    EXPECT_EQ(credit["type"], "credit");
    EXPECT_EQ(credit["reason"], "commission");
    EXPECT_EQ(credit["amount"], 900);
    // The entry in the wallet points back to the order that earned it, so a credit can be traced
    // to its purchase.
    EXPECT_EQ(credit["reference"], "order:" + order.data->id.toStdString());
    const WithdrawalRequest bank{"N", "A", "Ad", "C", "P", "AUD"};
    // There are 900 cents in the wallet, yet the service's minimum is higher and the message
    // speaks of the balance. With the minimum set to 500, the same request passes.
    EXPECT_EQ(await(statusOf(WalletApi(client).withdraw(bank))), (ApiStatus{400, QStringLiteral("Insufficient balance")}));
    service().rule["min_withdraw_config"] = 500;
    EXPECT_EQ(await(statusOf(WalletApi(client).withdraw(bank))).code, 0);
    // The request names no amount: a withdrawal takes the entire balance, so 900 goes to 0.
    EXPECT_EQ(await(WalletApi(client).balance()).data->balance, 0);

    // The rule answer's data as it came: the rule inside it, the display prices beside it.
    const auto rule = await(PublicApi(client).rule());
    ASSERT_EQ(rule.code, 0);
    EXPECT_TRUE((*rule.data)["display_prices"].is_object());
    // The helper picks the rule out of the answer's data. The display prices lie beside the rule
    // and would be lost if the client handed on the rule alone.
    EXPECT_TRUE(answers::rule(*rule.data)["default_commission_rates"].is_array());
}

TEST_F(EndpointGroupsTest, NoticesTicketsRatingsAndPublicTexts) {
    signUp(client, QStringLiteral("reader001"));
    const auto notices = await(NoticeApi(client).list());
    ASSERT_EQ(notices.code, 0);
    EXPECT_EQ((*notices.data)["notices"].size(), 2u);
    // Both notices start unread. The count then goes from 2 to 1 with a single notice marked and
    // to 0 with all of them; the unknown id in between is answered with 404 and changes nothing.
    EXPECT_EQ((*notices.data)["unread_count"], 2);
    EXPECT_EQ(await(statusOf(NoticeApi(client).markRead(QStringLiteral("11")))).code, 0);
    EXPECT_EQ((*await(NoticeApi(client).unreadCount()).data)["unread_count"], 1);
    EXPECT_EQ(await(statusOf(NoticeApi(client).markRead(QStringLiteral("nope")))).code, 404);
    EXPECT_EQ(await(statusOf(NoticeApi(client).markAllRead())).code, 0);
    EXPECT_EQ((*await(NoticeApi(client).unreadCount()).data)["unread_count"], 0);
    // An ordinary account may not publish. The refused notice must not be stored either, which the
    // count at the end of the test confirms.
    EXPECT_EQ(await(statusOf(NoticeApi(client).publish(QStringLiteral("Hello"), QStringLiteral("Hello everyone")))),
              (ApiStatus{403, QStringLiteral("Forbidden")}));

    const auto ticket = await(TicketApi(client).create({QStringLiteral("Slow"), QStringLiteral("Tokyo is slow")}));
    ASSERT_EQ(ticket.code, 0);
    EXPECT_EQ(ticket.data->status, QStringLiteral("open"));
    EXPECT_TRUE(ticket.data->responses.empty());
    // The operator's reply is written straight into the service's state, with no request from this
    // client. The ticket fetched earlier is a copy, so the list has to be loaded again to see it.
    service().adminReply(ticket.data->id, QStringLiteral("<b>Fixed</b>"));
    const auto tickets = await(TicketApi(client).list());
    ASSERT_EQ(tickets.data->size(), 1u);
    const SupportTicket& answered = tickets.data->front();
    EXPECT_EQ(answered.status, QStringLiteral("admin_responded"));
    ASSERT_EQ(answered.responses.size(), 1u);
    EXPECT_EQ(answered.responses[0].from, QStringLiteral("admin"));
    // The markup arrives exactly as it was written: the client neither removes nor escapes it, so
    // whoever displays the text receives raw HTML.
    EXPECT_EQ(answered.responses[0].txt, QStringLiteral("<b>Fixed</b>"));
    ASSERT_TRUE(answered.responses[0].time);
    // Compared with the real time in either direction and with a minute to spare for a slow run. A
    // time in UTC read as local time would be off by the zone's difference and fail wherever that
    // is not zero.
    EXPECT_LT(std::abs(answered.responses[0].time->secsTo(QDateTime::currentDateTimeUtc())), 60);
    // The answer holds the whole conversation and not just the new reply: one entry from the
    // operator and one from the user make 2.
    EXPECT_EQ(await(TicketApi(client).reply(ticket.data->id, {QStringLiteral("Thanks")})).data->responses.size(), 2u);
    EXPECT_EQ(await(statusOf(TicketApi(client).reply(1, {QStringLiteral("?")}))).code, 404);

    // Before the first rating the request succeeds with the stars absent, which is different from
    // a rating of zero.
    EXPECT_FALSE(await(ReviewApi(client).get()).data->stars);
    EXPECT_EQ(await(ReviewApi(client).submit({4})).data->stars, 4);
    EXPECT_EQ(await(ReviewApi(client).get()).data->stars, 4);
    // Nine stars are outside the range the service accepts. The client sends the value as it is
    // and leaves the judgement to the service.
    EXPECT_EQ(await(statusOf(ReviewApi(client).submit({9}))).code, 400);

    const auto legal = await(PublicApi(client).legal());
    ASSERT_EQ(legal.code, 0);
    EXPECT_FALSE(legal.data->userAgreement.isEmpty());
    EXPECT_FALSE(legal.data->privacyPolicy.isEmpty());
    EXPECT_EQ(await(ServerApi(client).list()).data->size(), 4u);

    // The operator may publish to everyone.
    const auto login = await(AuthApi(client).login(
        {std::nullopt, QStringLiteral("operator01"), QStringLiteral("operator-pass"), kDesk}));
    // From here on the requests belong to the operator. The same kind of call that was refused
    // with 403 above is now accepted, so the account's role makes the difference.
    client.setToken(login.data->token);
    EXPECT_EQ(await(statusOf(NoticeApi(client).publish(QStringLiteral("Hello"), QStringLiteral("Hello everyone"))))
                  .code,
              0);
    // Two notices from the start and the operator's own make 3.
    EXPECT_EQ((*await(NoticeApi(client).list()).data)["notices"].size(), 3u);
}

}  // namespace
}  // namespace nimbara::test
