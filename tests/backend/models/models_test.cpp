// The API models: defaults, failures, map forms and the answer readers of the
// endpoint groups. "Now" is the manual clock's 2027-01-15T08:00:00Z.
#include "app/backend/models/affiliate_account.h"
#include "app/backend/models/answer_parsers.h"
#include "app/backend/models/auth_token.h"
#include "app/backend/models/bonus.h"
#include "app/backend/models/bonus_claim_request.h"
#include "app/backend/models/commission.h"
#include "app/backend/models/commission_list.h"
#include "app/backend/models/commission_stats.h"
#include "app/backend/models/create_order_request.h"
#include "app/backend/models/delete_account_request.h"
#include "app/backend/models/device.h"
#include "app/backend/models/device_list.h"
#include "app/backend/models/display_prices.h"
#include "app/backend/models/downline.h"
#include "app/backend/models/downline_request.h"
#include "app/backend/models/legal_document.h"
#include "app/backend/models/login_request.h"
#include "app/backend/models/membership.h"
#include "app/backend/models/notice.h"
#include "app/backend/models/order.h"
#include "app/backend/models/product.h"
#include "app/backend/models/product_list.h"
#include "app/backend/models/referral.h"
#include "app/backend/models/register_request.h"
#include "app/backend/models/reset_password_request.h"
#include "app/backend/models/review.h"
#include "app/backend/models/review_request.h"
#include "app/backend/models/server_node.h"
#include "app/backend/models/support_ticket.h"
#include "app/backend/models/ticket_reply_request.h"
#include "app/backend/models/ticket_request.h"
#include "app/backend/models/user_info.h"
#include "app/backend/models/wallet_balance.h"
#include "app/backend/models/wallet_detail.h"
#include "app/backend/models/withdrawal_request.h"
#include "app/shell/settings/date_helpers.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <functional>

namespace nimbara {
namespace {

const char* const kNow = "2027-01-15T08:00:00.000Z";

Json j(const char* text) { return Json::parse(text); }

using ToMap = std::function<Json(const Json&)>;

// Runs a model's parse and map form in one go. Each instantiation has the same signature, so
// models of different types can sit in one table as a ToMap.
template <typename T>
Json viaMap(const Json& input) {
    return T::parse(input).toJson();
}

// Puts the list's parts into one object by hand so that it fits the same tables. A missing limit
// is written as null, which keeps it apart from a real number.
Json deviceListMap(const Json& input) {
    const DeviceList list = DeviceList::parse(input);
    Json map = Json::object();
    map["devices"] = fields::mapForms(list.devices);
    map["device_limit"] = list.deviceLimit ? Json(*list.deviceLimit) : Json();
    return map;
}

Json productListMap(const Json& input) { return fields::mapForms(ProductList::parse(input).products); }

class ModelsTest : public ::testing::Test {
protected:
    // Holds the time still for the length of a test. Creation and update times that the input
    // leaves out are taken from this clock, which is why they can be compared as exact text.
    ScopedManualClock clock;
};

// Missing keys and keys holding null read the same: every field's default.
TEST_F(ModelsTest, EmptyAndNullFieldsGiveTheDefaults) {
    // The expected value is text, not parsed JSON, so the comparison covers the order of the keys
    // and the form of the numbers too: a period must be written as 0.0, while a price must be 0.
    struct Case {
        const char* model;
        ToMap toMap;
        std::string expected;
    };
    const std::string now = std::string("\"") + kNow + "\"";
    // The models do not agree on a missing time. Most fill in the clock's time, a membership
    // writes empty text, a ticket message writes null, and an order or a review leaves the key
    // out.
    const Case cases[] = {
        {"AuthToken", viaMap<AuthToken>, R"({"id":"","token":""})"},
        {"UserInfo", viaMap<UserInfo>,
         R"({"id":"","email":"","status":"active","created_at":)" + now + R"(,"updated_at":)" + now + "}"},
        {"UserDevice", viaMap<UserDevice>,
         R"({"id":"","name":"","serial":"","system":"","status":"","address":"","user_id":"","created_at":)" + now +
             R"(,"updated_at":)" + now + "}"},
        {"Device", viaMap<Device>,
         R"({"id":"","user_id":"","name":"","serial":"","system":"","created_at":)" + now + R"(,"updated_at":)" + now +
             "}"},
        {"Membership", viaMap<Membership>,
         R"({"id":"","status":"inactive","expired_at":"","updated_at":"","paid":false,"usage":{"month_bytes":0,)"
         R"("cap_bytes":0,"show_warning":false,"over_quota":false,"allowed_countries":[],"resets_at":""}})"},
        {"ServerNode", viaMap<ServerNode>,
         R"({"id":0,"zone":"","addr":"","city":"","country":"","status":"active","premium":false,"created_at":)" +
             now + R"(,"updated_at":)" + now + "}"},
        {"Product", viaMap<Product>,
         R"({"id":"","name":"","price":0,"original_price":null,"period":0.0,"status":"active","created_at":)" + now +
             R"(,"updated_at":)" + now + "}"},
        {"Order", viaMap<Order>, R"({"id":"","product_id":"","amount":1,"status":"pending","payment_methods":[]})"},
        {"Bonus", viaMap<Bonus>, R"({"name":"","days":0.0})"},
        {"Referral", viaMap<Referral>,
         R"({"id":0,"code":"","user_id":"","count":0,"commission":0,"status":"active","created_at":)" + now +
             R"(,"updated_at":)" + now + "}"},
        {"Downline", viaMap<Downline>, R"({"levels":0,"downline":[]})"},
        {"CommissionStats", viaMap<CommissionStats>,
         R"({"total_earned":0,"this_month":0,"total_count":0,"total_commission":0,"by_distance":{}})"},
        {"CommissionList", viaMap<CommissionList>, R"({"total":0,"commissions":[]})"},
        {"Commission", viaMap<Commission>,
         R"({"id":0,"aff_id":0,"src_id":0,"amount":0,"distance":1,"created_at":)" + now + "}"},
        {"SupportTicket", viaMap<SupportTicket>,
         R"({"id":0,"user_id":"","subject":"","content":"","status":"open","responses":[],"created_at":)" + now +
             R"(,"updated_at":)" + now + "}"},
        {"TicketMessage", viaMap<TicketMessage>, R"({"from":"user","time":null,"txt":""})"},
        {"Review", viaMap<Review>, "{}"},
        {"LegalDocument", viaMap<LegalDocument>,
         R"({"id":null,"hash":"","user_agreement":"","privacy_policy":"","created_at":)" + now + R"(,"updated_at":)" +
             now + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(c.toMap(Json::object()).dump(), c.expected);
        Json nulls = Json::object();
        // The parsed object needs a name of its own: items() refers to it, and a temporary would
        // be gone before the loop ran.
        const Json expected = Json::parse(c.expected);
        for (const auto& [key, value] : expected.items()) nulls[key] = nullptr;
        // Keys that are left out of the default form cannot be found by looping over it, for
        // example the stars of a review or the device of a user. They are added by hand so that
        // null is tried for them too.
        for (const char* key : {"id", "created_at", "updated_at", "usage", "device", "responses", "time", "stars"})
            nulls[key] = nullptr;
        EXPECT_EQ(c.toMap(nulls).dump(), c.expected) << "all fields null";
    }
}

// A value of the wrong kind fails the whole parse with a text naming the field.
TEST_F(ModelsTest, WrongKindsFailTheParse) {
    struct Case {
        const char* model;
        ToMap toMap;
        const char* input;
        const char* inMessage;
    };
    // Whole-number fields look at the kind and not just the value, so a count of 1.0 fails as 7.5
    // does. Date rules differ by model: a server node refuses an offset such as +08:00, which the
    // user record accepts. The wallet balance has required keys, so leaving one out fails there
    // where other models would use a default.
    const Case cases[] = {
        {"AuthToken", viaMap<AuthToken>, R"({"token":5})", "token"},
        {"UserInfo", viaMap<UserInfo>, R"({"email":1})", "email"},
        {"UserInfo", viaMap<UserInfo>, R"({"device":"phone"})", "UserDevice"},
        {"UserInfo", viaMap<UserInfo>, R"({"created_at":1714557600})", "created_at"},
        {"UserInfo", viaMap<UserInfo>, R"({"created_at":"yesterday"})", "Invalid date format"},
        {"Membership", viaMap<Membership>, R"({"status":1})", "status"},
        {"Membership", viaMap<Membership>, R"({"paid":"yes"})", "paid"},
        {"Membership", viaMap<Membership>, R"({"usage":{"month_bytes":"12"}})", "month_bytes"},
        {"ServerNode", viaMap<ServerNode>, R"({"id":"7"})", "id"},
        {"ServerNode", viaMap<ServerNode>, R"({"id":7.5})", "id"},
        {"ServerNode", viaMap<ServerNode>, R"({"premium":1})", "premium"},
        {"ServerNode", viaMap<ServerNode>, R"({"created_at":"2024-05-01T10:00:00+08:00"})", "Invalid date format"},
        {"Product", viaMap<Product>, R"({"price":9.5})", "price"},
        {"Product", viaMap<Product>, R"({"period":"30"})", "period"},
        {"Product", viaMap<Product>, R"({"original_price":"1299"})", "original_price"},
        {"Order", viaMap<Order>, R"({"amount":"2"})", "amount"},
        {"Bonus", viaMap<Bonus>, R"({"days":"3"})", "days"},
        {"Bonus", viaMap<Bonus>, R"({"available":"true"})", "available"},
        {"Referral", viaMap<Referral>, R"({"count":1.0})", "count"},
        {"Downline", viaMap<Downline>, R"({"downline":{}})", "downline"},
        {"Downline", viaMap<Downline>, R"({"downline":["x"]})", "level"},
        {"Downline", viaMap<Downline>, R"({"downline":[[1]]})", "Referral"},
        {"CommissionStats", viaMap<CommissionStats>, R"({"by_distance":{"1":5,"near":7}})", "decimal"},
        {"CommissionStats", viaMap<CommissionStats>, R"({"by_distance":[5]})", "by_distance"},
        {"CommissionStats", viaMap<CommissionStats>, R"({"by_distance":{"1":1.5}})", "amount"},
        {"CommissionList", viaMap<CommissionList>, R"({"commissions":{}})", "commissions"},
        {"WalletBalance", viaMap<WalletBalance>, R"({"id":"w","currency":"AUD","status":"active"})", "balance"},
        {"WalletBalance", viaMap<WalletBalance>, R"({"balance":1,"currency":"AUD","status":"active"})", "id"},
        {"WalletBalance", viaMap<WalletBalance>, R"({"balance":1,"id":7,"currency":"AUD","status":"active"})", "id"},
        {"WalletBalance", viaMap<WalletBalance>, R"({"balance":1,"id":"w","status":"active"})", "currency"},
        {"WalletBalance", viaMap<WalletBalance>, R"({"balance":1,"id":"w","currency":"AUD"})", "status"},
        {"WalletBalance", viaMap<WalletBalance>,
         R"({"balance":1,"id":"w","currency":"AUD","status":"a","held_balance":"5"})", "held_balance"},
        {"WalletDetail", viaMap<WalletDetail>, R"({"balance":1,"currency":"AUD"})", "wallet_id"},
        {"WalletDetail", viaMap<WalletDetail>, R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":[1]})",
         "Transaction"},
        {"SupportTicket", viaMap<SupportTicket>, R"({"id":"1"})", "id"},
        {"SupportTicket", viaMap<SupportTicket>, R"({"subject":5})", "subject"},
        {"Review", viaMap<Review>, R"({"stars":"5"})", "stars"},
        {"Review", viaMap<Review>, R"({"created_at":1714557600})", "created_at"},
        {"LegalDocument", viaMap<LegalDocument>, R"({"hash":1})", "hash"},
        {"AffiliateAccount", viaMap<AffiliateAccount>,
         R"({"id":1,"code":"c","total_count":1,"total_commission":1,"status":"s","created_at":"2024-05-01"})",
         "API missing required field: tier"},
        // The first missing key is named, even when later ones are missing too.
        {"AffiliateAccount", viaMap<AffiliateAccount>, R"({"id":1,"code":"c"})", "API missing required field: tier"},
        {"AffiliateAccount", viaMap<AffiliateAccount>,
         R"({"id":null,"code":"c","tier":1,"total_count":1,"total_commission":1,"status":"s","created_at":"x"})",
         "API missing required field: id"},
        {"AffiliateAccount", viaMap<AffiliateAccount>,
         R"({"id":"7","code":"c","tier":1,"total_count":1,"total_commission":1,"status":"s","created_at":"x"})",
         "Field \"id\" must be an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.input);
        // Only the text of the failure is checked here, so the catch takes the common base class.
        // ADD_FAILURE records the problem without throwing under the default settings, so it does
        // not end up in the catch below it.
        try {
            c.toMap(Json::parse(c.input));
            ADD_FAILURE() << "parsed";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.inMessage), std::string::npos) << error.what();
        }
    }
}

// Whatever the service sends, a parser answers a record or a parse failure: never
// another exception, never a crash.
TEST_F(ModelsTest, HostileInputEndsInARecordOrAParseFailure) {
    // The readers that do not return Json are wrapped in lambdas that turn their result into it.
    // The list readers go through the two helpers above, so their map forms are exercised as well.
    const ToMap parsers[] = {viaMap<AuthToken>,      viaMap<UserInfo>,       viaMap<UserDevice>,
                             viaMap<Device>,         deviceListMap,          viaMap<Membership>,
                             viaMap<ServerNode>,     productListMap,         viaMap<Product>,
                             viaMap<Order>,          viaMap<WalletBalance>,  viaMap<WalletDetail>,
                             viaMap<Bonus>,          viaMap<AffiliateAccount>, viaMap<Downline>,
                             viaMap<Referral>,       viaMap<CommissionStats>, viaMap<CommissionList>,
                             viaMap<Commission>,     viaMap<SupportTicket>,  viaMap<TicketMessage>,
                             viaMap<Review>,         viaMap<LegalDocument>,
                             [](const Json& input) { return Json(Notice::parse(input).isValid()); },
                             [](const Json& input) { return answers::legalDocument(input).toJson(); },
                             [](const Json& input) { return answers::rule(input); },
                             [](const Json& input) { return Json(answers::engineConfig(input).toStdString()); },
                             [](const Json& input) { return answers::rawMap(input); }};
    // The inputs cover data that is no object, fields of the wrong kind at several depths, and
    // numbers that do not fit. Converting 1e300 to a 64-bit integer is undefined in C++, and
    // 18446744073709551615 is one past what 64 unsigned bits can exceed without wrapping, so a
    // reader must check the range before converting. The distance key of twenty nines is too long
    // for 64 bits.
    std::vector<Json> inputs = {
        Json(), Json(1), Json("<html><body>502 Bad Gateway</body></html>"), Json::array(), j("[{}]"),
        j(R"({"id":{},"created_at":{},"updated_at":[],"usage":[1],"device":{},"devices":[[]],"responses":{}})"),
        j(R"({"balance":1e300,"id":"w","currency":"AUD","status":"x","held_balance":-1e300})"),
        j(R"({"stars":1e300,"month_bytes":-1e300,"device_limit":1e300,"price":18446744073709551615})"),
        j(R"({"by_distance":{"99999999999999999999":1},"downline":[[{"id":1e300}]]})"),
        j(R"({"legal":[],"legals":[null],"rule":"x","rules":[1],"config":{}})"),
        j(R"({"responses":"[{\"from\":1}]","time":"2024-13-45T99:99:99"})"),
    };
    Json badUtf8 = Json::object();
    // The lengths are given explicitly because these are raw bytes and not text. The second value
    // is ten characters of date and a lone C3, the start of a two-byte character whose second byte
    // is missing: 11 bytes in total.
    badUtf8["id"] = std::string("\xff\xfe", 2);
    badUtf8["created_at"] = std::string("2024-05-01\xc3", 11);
    inputs.push_back(badUtf8);
    Json deep = Json::array();
    // Each round wraps the value in one more array, giving about two hundred levels under fields
    // that expect a list or an id.
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    inputs.push_back(Json::object({{"downline", deep}, {"responses", deep}, {"id", deep}}));

    for (const ToMap& parse : parsers) {
        for (const Json& input : inputs) {
            // Both parse failures are accepted outcomes, so their handlers are empty. Everything
            // else is reported, including the type errors of the JSON library, which would mean
            // that a reader touched a value before checking its kind.
            try {
                parse(input);
            } catch (const ModelParseError&) {
            } catch (const TimestampFormatError&) {
            } catch (const std::exception& error) {
                // The input may hold broken UTF-8, on which a plain dump throws. The replace
                // handler keeps the report itself from failing, and the cut to 80 characters keeps
                // deep inputs short.
                ADD_FAILURE() << "unexpected " << typeid(error).name() << ": " << error.what() << " for "
                              << input.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 80);
            }
        }
    }
}

TEST_F(ModelsTest, TimesWithoutAZoneAreUtcAndAreWrittenBackWithZ) {
    // time (UTC), time or none (UTC), and the ISO rules all read a zone-less text as UTC.
    EXPECT_EQ(viaMap<UserInfo>(j(R"({"created_at":"2024-05-01T10:00:00"})"))["created_at"], "2024-05-01T10:00:00.000Z");
    // An offset is converted rather than dropped: 10:00 at +02:00 is 08:00 in UTC.
    EXPECT_EQ(viaMap<UserInfo>(j(R"({"created_at":"2024-05-01T10:00:00+02:00"})"))["created_at"],
              "2024-05-01T08:00:00.000Z");
    EXPECT_EQ(viaMap<Device>(j(R"({"created_at":"2024-05-01T10:00:00"})"))["created_at"], "2024-05-01T10:00:00.000Z");
    // A space may stand in for the T, and the fraction is a decimal part of a second, so .25
    // becomes 250 ms.
    EXPECT_EQ(viaMap<Device>(j(R"({"created_at":"2024-05-01 10:00:00.25Z"})"))["created_at"],
              "2024-05-01T10:00:00.250Z");
    EXPECT_EQ(viaMap<Order>(j(R"({"created_at":"2024-05-01T10:00:00"})"))["created_at"], "2024-05-01T10:00:00.000Z");
    // Unlike the user record, which fails on "yesterday", an order treats unreadable text as no
    // time and leaves the key out. The review below does the same with "soon".
    EXPECT_FALSE(viaMap<Order>(j(R"({"created_at":"soon","updated_at":""})")).contains("created_at"));
    // A negative offset is behind UTC, so an hour and a half is added: 10:00 becomes 11:30.
    EXPECT_EQ(viaMap<Review>(j(R"({"created_at":"2024-05-01T10:00:00-01:30"})"))["created_at"],
              "2024-05-01T11:30:00.000Z");
    EXPECT_EQ(viaMap<Review>(j(R"({"created_at":"soon"})")).dump(), "{}");
}

TEST_F(ModelsTest, OrderReadsItsFieldsAndWritesPresentOnesOnly) {
    const Order order = Order::parse(j(
        R"({"id":7001,"product_id":2,"status":"paid","payment_methods":["card",1,true],"pk":"cGs=","extra":1})"));
    // Numeric ids become text, and so do the 1 and the true among the payment methods. The missing
    // amount takes its default of 1, pk passes through as sent, and the unknown key is dropped.
    EXPECT_EQ(order.toJson().dump(),
              R"({"id":"7001","product_id":"2","amount":1,"status":"paid","payment_methods":["card","1","true"],"pk":"cGs="})");
    EXPECT_EQ(order.toString(), QStringLiteral("Order(id: 7001, productId: 2, amount: 1, status: paid)"));
    // A single text in place of the list is read as no methods, not as a list of one and not as a
    // failure.
    EXPECT_EQ(viaMap<Order>(j(R"({"payment_methods":"card"})"))["payment_methods"], Json::array());
}

// The order and the wallet detail read straight into their map forms give what
// their parse and map form give, and fail alike.
TEST_F(ModelsTest, DirectMapFormsAreTheModelsOwn) {
    // Order and wallet inputs share one table, and each is given to both models. An input meant
    // for the other model is useful too, since both ways of reading it must then fail with the
    // same text.
    const char* inputs[] = {
        R"({})",
        R"({"id":7001,"product_id":2,"status":"paid","payment_methods":["card",1,true,null,{"a":1}],"pk":"cGs=","extra":1})",
        R"({"id":"7","amount":3,"created_at":"2024-05-01T10:00:00","updated_at":"2024-05-01T10:00:00+08:00"})",
        R"({"id":null,"created_at":"2024-05-01T10:00:00.123456Z","updated_at":12,"product_name":7,"price":1299.9})",
        R"({"amount":"3"})",
        R"({"amount":1.5})",
        R"({"amount":18446744073709551615})",
        R"({"payment_methods":"card","pk":null,"price":-1,"status":5})",
        R"([1])",
        R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":[{"amount":5},{"type":"debit"}]})",
        R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":[{"amount":5},7]})",
        R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":{}})",
        R"({"wallet_id":"w","balance":"1","currency":"AUD"})",
        R"({"balance":1,"currency":"AUD"})",
        R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":null})",
    };
    // Runs both ways and keeps either the result or the failure text. If just one side throws, its
    // optional stays empty while the other is filled, so both comparisons report it. Exceptions
    // other than a parse failure are not caught and fail the test.
    const auto same = [](const std::function<Json(const Json&)>& typed, const std::function<Json(const Json&)>& direct,
                         const Json& input) {
        std::optional<Json> a, b;
        std::string failedA = "none", failedB = "none";
        try {
            a = typed(input);
        } catch (const ModelParseError& error) {
            failedA = error.what();
        }
        try {
            b = direct(input);
        } catch (const ModelParseError& error) {
            failedB = error.what();
        }
        EXPECT_EQ(a, b);
        EXPECT_EQ(failedA, failedB);
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        const auto typedOrder = [](const Json& in) { return Order::parse(in).toJson(); };
        same(typedOrder, [](const Json& in) { return Order::mapFormOf(in); }, j(input));
        // Passing a temporary picks the form that may take the input's values over instead of
        // copying them; the call before it must leave its input alone. Each call parses the text
        // afresh, so neither can affect the other.
        same(typedOrder, [](const Json& in) { return Order::mapFormOf(Json(in)); }, j(input));  // taken over
        same([](const Json& in) { return WalletDetail::parse(in).toJson(); },
             [](const Json& in) { return WalletDetail::mapFormOf(in); }, j(input));
    }
    // The orders may come under their key or as a bare array. An object under the key gives an
    // empty list, but one entry that is not an object fails the whole answer.
    EXPECT_EQ(answers::orderMaps(j(R"({"orders":[{"id":1},{"id":2}]})")).size(), 2u);
    EXPECT_EQ(answers::orderMaps(j(R"([{"id":1}])")), j(R"([{"id":"1","product_id":"","amount":1,"status":"pending","payment_methods":[]}])"));
    EXPECT_EQ(answers::orderMaps(j(R"({"orders":{}})")), Json::array());
    EXPECT_THROW(answers::orderMaps(j(R"([{"id":1},2])")), ModelParseError);
}

// Times are written as ISO text in UTC, as QDateTime writes them, for any year.
TEST_F(ModelsTest, IsoTextOfTimes) {
    // The second time is one hour behind UTC, so it must move to the next day: 23:59:59.999 on 1
    // May is written as 00:59:59.999 on 2 May. Years beyond 9999 or before year 1 do not fit four
    // plain digits and test that the two writers still agree.
    const QDateTime times[] = {
        QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 7), Qt::UTC),
        QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, -3600),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
    };
    for (const QDateTime& time : times) {
        // The reference text is made with Qt's own formatting, with the Z added by hand because
        // the pattern does not write a zone.
        const QString written = time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
        EXPECT_EQ(fields::isoText(time), written);
        EXPECT_EQ(fields::isoJson(time), Json(written.toStdString()));
    }
}

// An order keeps what the service says its plan was (for a plan no longer sold); a
// price that is no whole amount of cents from 0 up is none, never a wrong amount,
// and never fails the order.
TEST_F(ModelsTest, OrderKeepsItsPlanNameAndPrice) {
    const struct {
        const char* price;
        std::optional<qint64> expected;
    } cases[] = {{"1299", 1299},          {"1299.9", 1299},  {"0", 0},
                 {"-5", std::nullopt},    {"\"1299\"", std::nullopt}, {"true", std::nullopt},
                 {"1e20", std::nullopt},  {"18446744073709551615", std::nullopt},
                 {"9007199254740992", 9007199254740992}, {"null", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        // The price is pasted in as raw JSON, so the quotes inside the table decide whether a
        // number or a text is sent.
        const std::string text = std::string(R"({"id":1,"product_name":"Lifetime","price":)") + c.price + "}";
        const Order order = Order::parse(j(text.c_str()));
        EXPECT_EQ(order.price, c.expected);
        EXPECT_EQ(order.productName, QStringLiteral("Lifetime"));
        const Json map = order.toJson();
        // A price that was not accepted is left out of the map form altogether, so a reader can
        // tell it from a price of 0.
        EXPECT_EQ(map.contains("price"), c.expected.has_value());
        EXPECT_EQ(map["product_name"], "Lifetime");
    }
    EXPECT_FALSE(viaMap<Order>(j(R"({"id":1})")).contains("product_name"));
}

TEST_F(ModelsTest, DeviceLimitReadsNumbersAndDecimalTexts) {
    const struct {
        const char* limit;
        std::optional<qint64> expected;
    } cases[] = {{"5", 5}, {"\"5\"", 5}, {"3.9", 3}, {"0", std::nullopt}, {"-2", std::nullopt},
                 {"\"abc\"", std::nullopt}, {"\"3.5\"", std::nullopt}, {"null", std::nullopt},
                 {"true", std::nullopt}, {"\"+7\"", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const Json data = Json::parse(std::string(R"({"devices":[],"total":9,"device_limit":)") + c.limit + "}");
        EXPECT_EQ(DeviceList::parse(data).deviceLimit, c.expected);
    }
    // A bare array is accepted as the list and carries no limit.
    const DeviceList bare = DeviceList::parse(j(R"([{"id":1,"serial":"a"},{"id":2}])"));
    EXPECT_EQ(bare.devices.size(), 2u);
    EXPECT_EQ(bare.devices[0].id, QStringLiteral("1"));
    EXPECT_FALSE(bare.deviceLimit);
    // The outer value is treated more gently than the inner one: data that is a plain text gives
    // an empty list, while a text under "devices" fails the parse.
    EXPECT_TRUE(DeviceList::parse(Json("devices")).devices.empty());
    EXPECT_TRUE(DeviceList::parse(j(R"({"devices":null})")).devices.empty());
    EXPECT_THROW(DeviceList::parse(j(R"({"devices":"a"})")), ModelParseError);
    EXPECT_THROW(DeviceList::parse(j(R"([{"id":1},2])")), ModelParseError);
}

TEST_F(ModelsTest, MembershipUsageDefaultsWhenMissingOrNotAnObject) {
    // A usage of the wrong kind falls back to its defaults as a whole. Once it is an object its
    // fields are checked, and a month_bytes given as text fails the membership.
    EXPECT_EQ(viaMap<Membership>(j(R"({"usage":"full"})"))["usage"], viaMap<Membership>(Json::object())["usage"]);
    const Membership membership = Membership::parse(j(
        R"({"id":3,"status":"active","expired_at":"2027-02-01T00:00:00","paid":true,"usage":{"month_bytes":12.9,)"
        R"("cap_bytes":100,"over_quota":true,"allowed_countries":["US",1],"resets_at":"2027-02-01"}})"));
    // Byte counts are cut to whole numbers, 12.9 to 12, and the country 1 becomes text. The expiry
    // and reset times stay the text that came in: no Z is added, unlike in the models that parse
    // their times.
    EXPECT_EQ(membership.toJson().dump(),
              R"({"id":"3","status":"active","expired_at":"2027-02-01T00:00:00","updated_at":"","paid":true,)"
              R"("usage":{"month_bytes":12,"cap_bytes":100,"show_warning":false,"over_quota":true,)"
              R"("allowed_countries":["US","1"],"resets_at":"2027-02-01"}})");
}

TEST_F(ModelsTest, ProductAndProductList) {
    const Json product = viaMap<Product>(
        j(R"({"id":5,"name":"Two-Year","price":15999,"original_price":31176.9,"apple_sku":"","period":730})"));
    // The original price may have a fraction, which is cut off; the current price may not, and 9.5
    // fails there.
    EXPECT_EQ(product["original_price"], 31176);
    // An empty SKU counts as none and its key is left out, while a numeric one below is turned
    // into text.
    EXPECT_FALSE(product.contains("apple_sku"));
    // The period is kept as a floating-point number, so 730 is written as 730.0. The check is on
    // the dumped text because 730 and 730.0 compare equal as JSON values.
    EXPECT_EQ(product["period"].dump(), "730.0");
    EXPECT_EQ(viaMap<Product>(j(R"({"apple_sku":123})"))["apple_sku"], "123");

    const Json one = j(R"([{"id":"1"}])");
    // The list is found as a bare array, under "products" or under "data". A key the reader does
    // not know gives an empty list and no failure, so a renamed key would show up as no products.
    EXPECT_EQ(productListMap(one).size(), 1u);
    EXPECT_EQ(productListMap(Json::object({{"products", one}, {"total", 9}})).size(), 1u);
    EXPECT_EQ(productListMap(Json::object({{"data", one}})).size(), 1u);
    EXPECT_EQ(productListMap(Json::object({{"plans", one}})).size(), 0u);
    EXPECT_EQ(productListMap(Json(5)).size(), 0u);
    EXPECT_THROW(productListMap(j(R"({"products":"x"})")), ModelParseError);
    EXPECT_THROW(productListMap(j(R"([{"id":"1"},"2"])")), ModelParseError);
}

TEST_F(ModelsTest, WalletBalanceTakesItsClearingAndAvailableAmounts) {
    // The closing brace is missing on purpose: the helper appends either more fields and the
    // brace, or the brace alone.
    const char* base = R"({"id":"w1","balance":1200,"currency":"AUD","status":"active")";
    const auto wallet = [&](const char* more) { return viaMap<WalletBalance>(Json::parse(std::string(base) + more)); };
    // Without a clearing amount the held one stands in for it, 500 for both, and the available
    // amount falls back to the balance of 1200.
    EXPECT_EQ(wallet(R"(,"held_balance":500})").dump(),
              R"({"id":"w1","balance":1200,"held_balance":500,"clearing_balance":500,"available_balance":1200,)"
              R"("next_available_at":null,"currency":"AUD","status":"active"})");
    EXPECT_EQ(wallet(R"(,"held_balance":500,"clearing_balance":300})")["clearing_balance"], 300);
    // When both are sent, the clearing amount wins and is written under the old key as well: 500
    // held and 300 clearing come out as 300 and 300. The two keys therefore agree after parsing.
    EXPECT_EQ(wallet(R"(,"held_balance":500,"clearing_balance":300})")["held_balance"], 300);
    EXPECT_EQ(wallet("}")["held_balance"], 0);
    EXPECT_EQ(wallet(R"(,"available_balance":700})")["available_balance"], 700);
    EXPECT_EQ(wallet(R"(,"next_available_at":"2027-01-20T00:00:00"})")["next_available_at"],
              "2027-01-20T00:00:00.000Z");

    // Transactions are passed on as they came, keeping the numeric id and the negative amount. The
    // keys of the wallet itself are written in the model's order, not the order of the input.
    const Json detail = viaMap<WalletDetail>(
        j(R"({"transactions":[{"id":1,"amount":-5}],"wallet_id":"w1","balance":1200,"currency":"AUD"})"));
    EXPECT_EQ(detail.dump(),
              R"({"wallet_id":"w1","balance":1200,"currency":"AUD","transactions":[{"id":1,"amount":-5}]})");
}

TEST_F(ModelsTest, BonusWritesItsDaysWithAFractionAndOptionalFieldsWhenPresent) {
    // The days come in as the integer 7 and go out as 7.0, and the three optional fields are left
    // out when they were not sent.
    EXPECT_EQ(viaMap<Bonus>(j(R"({"name":"welcome_bonus","days":7})")).dump(), R"({"name":"welcome_bonus","days":7.0})");
    EXPECT_EQ(viaMap<Bonus>(j(R"({"name":"refer_bonus","days":7.5,"available":false,"claimed":true,"reason":"r"})")).dump(),
              R"({"name":"refer_bonus","days":7.5,"available":false,"claimed":true,"reason":"r"})");
}

TEST_F(ModelsTest, ReferralModels) {
    // A null amount is read as 0 and its distance stays in the map, so it is written back as 0 and
    // not as null.
    const CommissionStats stats = CommissionStats::parse(j(R"({"total_earned":900,"by_distance":{"1":500,"2":null}})"));
    EXPECT_EQ(stats.amountAt(1), 500);
    EXPECT_EQ(stats.amountAt(2), 0);
    EXPECT_EQ(stats.toJson()["by_distance"].dump(), R"({"1":500,"2":0})");

    const Downline downline = Downline::parse(j(R"({"levels":2,"downline":[[{"id":4,"referrer_id":9}],null]})"));
    // Stopping here protects the indexing below. A null level is kept as an empty one, since
    // dropping it would shift the deeper levels to the wrong position.
    ASSERT_EQ(downline.downline.size(), 2u);
    EXPECT_EQ(downline.downline[0].size(), 1u);
    EXPECT_TRUE(downline.downline[1].empty());
    // The referrer's id arrives as the number 9 and is written as text; without one the key is
    // left out.
    EXPECT_EQ(downline.toJson()["downline"][0][0]["referrer_id"], "9");
    EXPECT_FALSE(viaMap<Referral>(Json::object()).contains("referrer_id"));

    const Json account = viaMap<AffiliateAccount>(
        j(R"({"id":7,"code":"NB7","tier":2,"total_count":3,"total_commission":450,"status":"active",)"
          R"("created_at":"2024-05-01T10:00:00"})"));
    // The ids and totals of an account stay integers, and a creation time without a zone is
    // written back as UTC.
    EXPECT_EQ(account.dump(), R"({"id":7,"code":"NB7","tier":2,"total_count":3,"total_commission":450,)"
                              R"("status":"active","created_at":"2024-05-01T10:00:00.000Z"})");
    EXPECT_EQ(viaMap<CommissionList>(j(R"({"total":1,"commissions":[{"id":1,"amount":99,"distance":2}]})"))
                  ["commissions"][0]["amount"],
              99);
}

TEST_F(ModelsTest, NoticeReadsTextFormsAndFallsBackToTheEpoch) {
    // A notice is lenient where other models fail. The text "true" does not count as read, an
    // unreadable read_at is ignored, and a missing creation time becomes the epoch instead of the
    // present, so such a notice does not look new.
    const Notice notice = Notice::parse(j(R"({"id":11,"title":"T","content":"C","is_read":"true","read_at":"x"})"));
    EXPECT_EQ(notice.id, QStringLiteral("11"));
    EXPECT_EQ(notice.status, QStringLiteral("published"));
    EXPECT_FALSE(notice.isRead);
    EXPECT_EQ(notice.createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_FALSE(notice.updatedAt);
    EXPECT_TRUE(notice.isValid());
    // The copy is marked as read while the original keeps its state, which the next line checks.
    EXPECT_TRUE(notice.readCopy().isRead);
    EXPECT_FALSE(notice.isRead);
    EXPECT_EQ(Notice::parse(j(R"({"created_at":"never"})")).createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(fields::isoText(Notice::parse(j(R"({"created_at":"2024-05-01T10:00:00+08:00"})")).createdAt),
              "2024-05-01T02:00:00.000Z");
    EXPECT_TRUE(Notice::parse(j(R"({"is_read":true})")).isRead);
    // An empty title is enough to make a notice invalid, although it parses without a failure.
    EXPECT_FALSE(Notice::parse(j(R"({"id":"1","title":"","content":"c"})")).isValid());
}

TEST_F(ModelsTest, TicketResponsesComeAsAnArrayOrAsJsonText) {
    const auto responses = [](const char* value) {
        // The value is pasted in as raw JSON, so the caller chooses between an array and a quoted
        // text.
        return viaMap<SupportTicket>(Json::parse(std::string(R"({"responses":)") + value + "}"))["responses"];
    };
    const char* message = R"({"from":"admin","time":"2024-05-01T10:00:00","txt":"hi"})";
    // In a real array an entry that is not an object is skipped, so the 7 is dropped and the
    // message stays.
    EXPECT_EQ(responses((std::string("[") + message + ",7]").c_str()).size(), 1u);
    // Wrapping the text in Json and dumping it adds the quotes and escapes, so the field arrives
    // as a string that itself holds JSON and has to be parsed a second time.
    EXPECT_EQ(responses(Json(std::string("[") + message + "]").dump().c_str()).size(), 1u);
    EXPECT_EQ(responses(Json(std::string("[") + message + ",7]").dump().c_str()).size(), 0u);  // text: all or nothing
    EXPECT_EQ(responses(R"("{\"from\":\"admin\"}")").size(), 0u);
    EXPECT_EQ(responses(R"("not json")").size(), 0u);
    EXPECT_EQ(responses(R"("")").size(), 0u);
    EXPECT_EQ(responses("12").size(), 0u);
    EXPECT_EQ(responses(R"([{"from":1}])").size(), 0u);  // one unreadable message empties the list
    EXPECT_EQ(responses((std::string("[") + message + "]").c_str())[0].dump(),
              R"({"from":"admin","time":"2024-05-01T10:00:00.000Z","txt":"hi"})");
}

// A message without a readable time has none: the device clock never stands in.
TEST_F(ModelsTest, ServerTimestampsCutLongFractionsAndGiveNoneForNoTime) {
    // Digits past the milliseconds are dropped, so nine decimals end as .123. The optional is read
    // directly because these two inputs must parse.
    EXPECT_EQ(fields::isoText(*tryParseServerTimestamp(QStringLiteral("2024-05-01T10:00:00.123456789"))),
              "2024-05-01T10:00:00.123Z");
    // The fraction and the offset are handled together: .5 is 500 ms, and one hour is taken off to
    // reach UTC.
    EXPECT_EQ(fields::isoText(*tryParseServerTimestamp(QStringLiteral("2024-05-01T10:00:00.5+01:00"))),
              "2024-05-01T09:00:00.500Z");
    EXPECT_FALSE(tryParseServerTimestamp(QString()));
    EXPECT_FALSE(tryParseServerTimestamp(QStringLiteral("noon")));
    // The key stays in the map with null, which lets a reader see that the time is unknown.
    EXPECT_EQ(viaMap<TicketMessage>(j(R"({"from":"admin","time":"noon","txt":"x"})"))["time"], Json());
}

TEST_F(ModelsTest, ReviewAndLegalDocument) {
    // Stars are cut and not rounded, so 4.7 gives 4, and the creation time that was not sent is
    // left out.
    EXPECT_EQ(viaMap<Review>(j(R"({"stars":4.7,"updated_at":"2024-05-01T10:00:00Z"})")).dump(),
              R"({"stars":4,"updated_at":"2024-05-01T10:00:00.000Z"})");
    // The id of a legal document is kept as whatever JSON it was, even an object, where most other
    // models turn it into text or insist on an integer.
    EXPECT_EQ(viaMap<LegalDocument>(j(R"({"id":{"v":2},"hash":"h","user_agreement":"u","privacy_policy":"p"})"))["id"],
              j(R"({"v":2})"));
}

TEST_F(ModelsTest, RequestBodiesCarryTheirKeysInOrder) {
    // The numeric serial becomes text, the unknown key is dropped, and the missing system becomes
    // empty text. That empty text is still sent in the bodies below, so the three device keys are
    // present in each of them.
    const DeviceFields device = DeviceFields::fromIdentity(j(R"({"serial":42,"name":"Desk","other":1})"));
    EXPECT_EQ(device.serial, QStringLiteral("42"));
    EXPECT_EQ(device.system, QString());

    // The members are filled by position, so the leading empty optional is the email. Empty
    // optionals are left out of the body and not sent as null.
    LoginRequest login{std::nullopt, QStringLiteral("someone01"), QStringLiteral("pw"), device};
    EXPECT_EQ(login.toJson().dump(), R"({"username":"someone01","password":"pw","name":"Desk","serial":"42","system":""})");

    // A guest registers with the device alone, so the body holds nothing but its three keys.
    RegisterRequest guest;
    guest.device = device;
    EXPECT_EQ(guest.toJson().dump(), R"({"name":"Desk","serial":"42","system":""})");
    RegisterRequest full{QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"), device, QStringLiteral("123456"),
                         QStringLiteral("NB1")};
    EXPECT_EQ(full.toJson().dump(),
              R"({"email":"a@b.c","password":"pw","name":"Desk","serial":"42","system":"","code":"123456","referrer":"NB1"})");

    ResetPasswordRequest reset{QStringLiteral("a@b.c"), QStringLiteral("new"), device, std::nullopt};
    EXPECT_EQ(reset.toJson().dump(), R"({"email":"a@b.c","password":"new","name":"Desk","serial":"42","system":""})");
    DeleteAccountRequest remove{QStringLiteral("a@b.c"), std::nullopt, QStringLiteral("pw"), device, QStringLiteral("1")};
    EXPECT_EQ(remove.toJson().dump(),
              R"({"email":"a@b.c","password":"pw","name":"Desk","serial":"42","system":"","code":"1"})");

    EXPECT_EQ((CreateOrderRequest{QStringLiteral("2"), 3}).toJson().dump(), R"({"product_id":"2","amount":3})");
    EXPECT_EQ((WithdrawalRequest{"N", "A", "Ad", "C", "P", "AUD"}).toJson().dump(),
              R"({"name":"N","account":"A","address":"Ad","city":"C","post":"P","target_currency":"AUD"})");
    // Without a depth the body is an empty object, not one with a null depth.
    EXPECT_EQ(DownlineRequest{}.toJson().dump(), "{}");
    EXPECT_EQ(DownlineRequest{2}.toJson().dump(), R"({"depth":2})");
    EXPECT_EQ((TicketRequest{"S", "C"}).toJson().dump(), R"({"subject":"S","content":"C"})");
    EXPECT_EQ(TicketReplyRequest{"R"}.toJson().dump(), R"({"response":"R"})");
    EXPECT_EQ(ReviewRequest{5}.toJson().dump(), R"({"stars":5})");
    EXPECT_EQ(BonusClaimRequest{"welcome_bonus"}.toJson().dump(), R"({"name":"welcome_bonus"})");
}

TEST_F(ModelsTest, AnswerReaders) {
    // Joins the ids that were found into one text, so a single comparison covers their number and
    // order.
    const auto ids = [](const Json& data, const char* key) {
        QStringList found;
        for (const Order& order : answers::listUnder<Order>(data, key, &Order::parse)) found << order.id;
        return found.join(u',');
    };
    EXPECT_EQ(ids(j(R"({"orders":[{"id":1},{"id":2}]})"), "orders"), QStringLiteral("1,2"));
    EXPECT_EQ(ids(j(R"([{"id":1},{"id":2}])"), "orders"), QStringLiteral("1,2"));
    // A value under the key that is no array gives an empty list, whereas a bad entry inside an
    // array fails the whole read.
    EXPECT_EQ(ids(j(R"({"orders":"none"})"), "orders"), QString());
    EXPECT_EQ(ids(j(R"({"bonuses":[{"id":1}]})"), ""), QString());  // the bonus lists take bare arrays only
    EXPECT_THROW(ids(j(R"({"orders":[{"id":1},2]})"), "orders"), ModelParseError);

    // The single document goes before the list, and from a list the first entry is taken: a beats
    // b, and b beats c.
    EXPECT_EQ(answers::legalDocument(j(R"({"legal":{"hash":"a"},"legals":[{"hash":"b"}]})")).hash, QStringLiteral("a"));
    EXPECT_EQ(answers::legalDocument(j(R"({"legals":[{"hash":"b"},{"hash":"c"}]})")).hash, QStringLiteral("b"));
    // A bare array is not searched, so it ends like an empty list or a null. All four give the
    // same text, which the loop compares in full.
    for (const char* none : {R"({"legals":[]})", R"({})", R"([{"hash":"b"}])", R"({"legal":null})"}) {
        SCOPED_TRACE(none);
        try {
            answers::legalDocument(Json::parse(none));
            ADD_FAILURE();
        } catch (const ModelParseError& error) {
            EXPECT_STREQ(error.what(), "No legal document found");
        }
    }
    // The search goes from "rule" to the first of "rules" and then to the data itself. A rule of
    // the wrong kind does not make it move on: 5 under "rule" fails, as does a text as the first
    // of "rules".
    EXPECT_EQ(answers::rule(j(R"({"rules":[{"a":1}]})")), j(R"({"a":1})"));
    EXPECT_EQ(answers::rule(j(R"({"rule":{"b":2},"rules":[{"a":1}]})")), j(R"({"b":2})"));
    // Without "rule" or a first of "rules", the data is the rule itself.
    EXPECT_EQ(answers::rule(j(R"({"rules":[],"default_commission_rates":[0.1]})")),
              j(R"({"rules":[],"default_commission_rates":[0.1]})"));
    EXPECT_THROW(answers::rule(j(R"({"rule":5})")), ModelParseError);
    EXPECT_THROW(answers::rule(j(R"({"rules":["x"]})")), ModelParseError);
    EXPECT_THROW(answers::rule(j("[1]")), ModelParseError);
    // A null config is a valid answer and reads as empty text; a number is a failure. A
    // configuration is handed on as sent, without being decoded.
    EXPECT_EQ(answers::engineConfig(j(R"({"config":null})")), QString());
    EXPECT_EQ(answers::engineConfig(j(R"({"config":"e30="})")), QStringLiteral("e30="));
    EXPECT_THROW(answers::engineConfig(j(R"({"config":7})")), ModelParseError);
    EXPECT_THROW(answers::rawMap(j("[1]")), ModelParseError);
}

TEST_F(ModelsTest, EntryIdsMatchAsValuesOfTheSameKind) {
    const Json integerId = j(R"({"id":5})");
    const Json textId = j(R"({"id":"5"})");
    EXPECT_TRUE(fields::hasId(integerId, Json(5)));
    EXPECT_FALSE(fields::hasId(integerId, Json("5")));
    // The JSON library itself treats 5 and 5.0 as equal, so a plain comparison would match here.
    // The kinds have to be compared as well.
    EXPECT_FALSE(fields::hasId(integerId, Json(5.0)));
    EXPECT_TRUE(fields::hasId(textId, Json("5")));
    EXPECT_FALSE(fields::hasId(textId, Json(5)));
    // An entry without an id, or one that is not an object, is simply no match and does not throw.
    EXPECT_FALSE(fields::hasId(j(R"({"order":5})"), Json(5)));
    EXPECT_FALSE(fields::hasId(Json::array(), Json(5)));
}

TEST_F(ModelsTest, DisplayPricesAreReplacedWholeByEachRule) {
    const Json prices = j(R"({"Monthly":{"windows_onetime":999}})");
    // The prices live in storage shared by the process, so each step here builds on the one before
    // it.
    storeDisplayPrices(&prices);
    EXPECT_EQ(displayPrices(), prices);
    const Json wrong("cheap");
    // The kind is checked before anything is replaced: after the failure the earlier prices are
    // still in place.
    EXPECT_THROW(storeDisplayPrices(&wrong), ModelParseError);
    EXPECT_EQ(displayPrices(), prices);
    // A null pointer stands for a rule without prices and clears the stored ones to an empty
    // object. It also leaves nothing behind for the tests that follow.
    storeDisplayPrices(nullptr);
    EXPECT_EQ(displayPrices(), Json::object());
}

}  // namespace
}  // namespace nimbara
