// ApiService's state and shared operations, its result maps, and the last good
// copies that a passing fault never wipes.
#include "app/backend/api/api_service.h"
#include "app/backend/api/order_api.h"
#include "app/backend/api/result_map.h"
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/preference_keys.h"
#include "backend/support/sim_fixture.h"
#include "platform/seams/preferences.h"

#include <QTcpServer>
#include <QTemporaryDir>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::Simulator;

// A malformed literal throws out of parse, so a typing error in a test's JSON fails that test at
// once instead of passing on as a null value.
Json j(const char* text) { return Json::parse(text); }

class ApiServiceTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the manual clock is in place
    // before the client and the service exist and outlives both. The service is given the client
    // by reference, so the client has to stand before it.
    ScopedManualClock manual;
    ApiClient client;
    ApiService service{client};
};

TEST_F(ApiServiceTest, MarksTheCurrentDeviceByItsIdAsText) {
    // Four shapes in one list: a number as id, a text as id, no id at all, and an entry that is no
    // object. With no device id set, the three objects are marked false and the bare 7 passes
    // through unchanged.
    service.setDevices({j(R"({"id":12,"serial":"a"})"), j(R"({"id":"13"})"), j(R"({"serial":"c"})"), Json(7)});
    for (const Json& device : service.devices()) {
        if (device.is_object()) {
            EXPECT_EQ(device["is_current"], false) << device.dump();
        }
    }
    EXPECT_EQ(service.devices()[3], Json(7));

    // The service holds the id as the text "12" while the first entry carries the number 12, so
    // the match works on the text of both. The entry without an id has nothing to match and stays
    // false.
    service.setDeviceId(QStringLiteral("12"));
    service.markCurrentDevice();
    EXPECT_EQ(service.devices()[0]["is_current"], true);
    EXPECT_EQ(service.devices()[1]["is_current"], false);
    EXPECT_EQ(service.devices()[2]["is_current"], false);

    // The mark decides, not an equal id: the second entry has id "13" and is asked for "13", yet
    // its is_current is false and so is the answer. The mark also has to be a boolean; the text
    // "true" does not count.
    EXPECT_TRUE(ApiService::isCurrentDevice(service.devices()[0], QStringLiteral("12")));
    EXPECT_TRUE(ApiService::isCurrentDevice(service.devices()[0], QStringLiteral("a")));
    EXPECT_FALSE(ApiService::isCurrentDevice(service.devices()[1], QStringLiteral("13")));
    EXPECT_FALSE(ApiService::isCurrentDevice(j(R"({"id":12,"is_current":"true"})"), QStringLiteral("12")));
    EXPECT_EQ(service.findDeviceBySerial(QStringLiteral("c")).value_or(Json())["serial"], "c");
    EXPECT_FALSE(service.findDeviceBySerial(QStringLiteral("zz")));
}

TEST_F(ApiServiceTest, AnnouncesUsersDevicesAndOrdersToItsListeners) {
    std::vector<std::optional<Json>> users;
    std::vector<std::size_t> deviceCounts;
    int orderEvents = 0;
    auto userListener = service.userChanges().listen([&](const std::optional<Json>& user) { users.push_back(user); });
    auto deviceListener = service.deviceChanges().listen(
        [&](const std::vector<Json>& devices) { deviceCounts.push_back(devices.size()); });
    {
        // The subscription lives as long as the handle that listen returns. This one sits in its
        // own block, so the closing brace ends it, and the second setOrders leaves orderEvents at
        // 1.
        auto orderListener = service.orderChanges().listen([&](const std::vector<Json>&) { ++orderEvents; });
        service.setOrders({j(R"({"id":"1"})")});
    }
    service.setOrders({});  // its listener is gone
    EXPECT_EQ(orderEvents, 1);

    // Guest is read from the user's status. Taking the user away is announced too, as an empty
    // optional, which makes two events; with no user the service is not a guest either.
    service.setUser(j(R"({"id":"7","status":"guest"})"));
    EXPECT_TRUE(service.isGuest());
    service.setUser(std::nullopt);
    EXPECT_FALSE(service.isGuest());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ((*users[0])["id"], "7");
    EXPECT_FALSE(users[1]);

    // The id is set before the list, so setDevices marks the entries first and publishes
    // afterwards: the listener already sees is_current on device 1. The earlier listener counted a
    // single event of size 2, so setting the id with an empty list announced nothing and marking
    // caused no second event.
    service.setDeviceId(QStringLiteral("1"));
    std::vector<Json> published;
    auto marked = service.deviceChanges().listen([&](const std::vector<Json>& devices) { published = devices; });
    service.setDevices({j(R"({"id":1})"), j(R"({"id":2})")});
    EXPECT_EQ(deviceCounts, std::vector<std::size_t>{2});
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0]["is_current"], true);
    // A handle can also be ended before its scope closes. The next setUser still changes the user,
    // but the vector stays at two entries.
    userListener.cancel();
    service.setUser(j(R"({"status":"active"})"));
    EXPECT_EQ(users.size(), 2u);
}

TEST_F(ApiServiceTest, CachedBonusesLastThirtySeconds) {
    EXPECT_FALSE(service.cachedBonuses());
    service.keepBonusStatus(j(R"({"code":0,"message":"ok","data":{"bonuses":[{"name":"welcome_bonus","days":3.0}]}})"));
    ASSERT_TRUE(service.cachedBonuses());
    EXPECT_EQ(service.cachedBonuses()->at(0)["name"], "welcome_bonus");
    // The limit itself still counts as fresh: at exactly 30,000 ms the bonuses are served, at
    // 31,000 ms they are gone. The account data further down treats its limit the other way round.
    manual.clock.advance(30'000);
    EXPECT_TRUE(service.cachedBonuses());
    manual.clock.advance(1'000);
    EXPECT_FALSE(service.cachedBonuses());

    // The status is kept at the current clock time, so age can't be the reason for a missing list.
    // What fails is the shape: data must be an object, bonuses an array, and its items objects.
    for (const char* shape : {R"({"data":[]})", R"({"data":{"bonuses":{}}})", R"({"data":{"bonuses":[1]}})", "[]"}) {
        service.keepBonusStatus(Json::parse(shape));
        EXPECT_FALSE(service.cachedBonuses()) << shape;
    }
    // A status restored from storage has no fetch time: it is never fresh.
    service.setBonusStatus(j(R"({"data":{"bonuses":[]}})"));
    EXPECT_FALSE(service.cachedBonuses());
}

TEST_F(ApiServiceTest, AccountDataIsFreshForFiveMinutes) {
    EXPECT_FALSE(service.isAuthDataFresh());
    service.markAuthDataFetched();
    EXPECT_TRUE(service.isAuthDataFresh());
    // Here the limit is exclusive: 299,999 ms is still fresh, and the one millisecond more that
    // makes 300,000 is stale.
    manual.clock.advance(299'999);
    EXPECT_TRUE(service.isAuthDataFresh());
    manual.clock.advance(1);
    EXPECT_FALSE(service.isAuthDataFresh());
    service.markAuthDataFetched();
    service.forgetAuthDataFetched();
    EXPECT_FALSE(service.isAuthDataFresh());
}

TEST_F(ApiServiceTest, LoadsTheStoredSessionAndHandsTheTokenToEachGroup) {
    QTemporaryDir dir;
    // The preferences have to point at the temporary directory before initializeStorage, which
    // opens the store there. They are reset again at the end, before the directory is removed with
    // its variable.
    Preferences::resetForTesting(dir.path());
    test::await(service.initializeStorage());
    ASSERT_TRUE(service.preferenceStore());
    test::await(service.preferenceStore()->setString(prefkeys::currentDeviceId, QStringLiteral("12")));
    int reads = 0;
    service.setStoredTokenReader([&] {
        ++reads;
        return std::optional<QString>(QStringLiteral("stored-token"));
    });
    // The device id lies in storage but has not been read yet, so the entry is still unmarked. It
    // gets its mark through the group call below, not through a second setDevices.
    service.setDevices({j(R"({"id":12})")});
    EXPECT_EQ(service.devices()[0]["is_current"], false);

    // Asking for a group is what loads the session: it reads the stored token and device id into
    // the service, marks the device list, and hands the token to the client that the group shares.
    const OrderApi orders = service.group<OrderApi>();
    EXPECT_EQ(&orders.client(), &client);
    EXPECT_EQ(service.token(), QStringLiteral("stored-token"));
    EXPECT_EQ(service.deviceId(), QStringLiteral("12"));
    EXPECT_EQ(service.devices()[0]["is_current"], true);
    EXPECT_EQ(client.token(), QStringLiteral("stored-token"));

    // What is in memory wins; storage is read only for what is missing.
    service.setToken(QStringLiteral("fresh"));
    // The new token reaches the client with this call, not with setToken alone being checked. The
    // reader's count stays at 1 because a token is already in memory.
    service.group<OrderApi>();
    EXPECT_EQ(client.token(), QStringLiteral("fresh"));
    EXPECT_EQ(reads, 1);
    service.setToken(std::nullopt);
    // The token in memory was cleared on the line before; otherwise the new reader would not be
    // asked and the client would keep "fresh".
    service.setStoredTokenReader([] { return std::optional<QString>(QString()); });
    service.syncClientToken();
    EXPECT_EQ(client.token(), std::nullopt);

    // A stored value of the wrong kind leaves the service as it is.
    service.setDeviceId(std::nullopt);
    // The id in memory was cleared first, so loadStoredSession has to go to storage, where it now
    // finds a number in place of a text. It swallows the mismatch and leaves the id unset.
    test::await(service.preferenceStore()->setInt(prefkeys::currentDeviceId, 12));
    EXPECT_NO_THROW(service.loadStoredSession());
    EXPECT_EQ(service.deviceId(), std::nullopt);
    Preferences::resetForTesting(QString());
}

TEST_F(ApiServiceTest, CountsSessionsBeingEstablished) {
    service.beginAuthOperation();
    service.beginAuthOperation();
    service.endAuthOperation();
    EXPECT_EQ(service.authOperations(), 1);
    service.endAuthOperation();
    // One end more than there were begins: the count goes 2, 1, 0 and then stays at 0. A counter
    // that went to -1 would hide the next session being established.
    service.endAuthOperation();
    EXPECT_EQ(service.authOperations(), 0);
}

TEST(ResultMaps, FixedTextsListWrappersAndCaughtErrors) {
    const std::function<Json(const Json&)> same = [](const Json& data) { return data; };
    // A success with data takes the fixed text in place of the service's "fine", while a refusal
    // keeps its own words. Comparing the dumped text also pins the key order code, message, data.
    ApiResponse<Json> ok{0, QStringLiteral("fine"), j(R"({"a":1})")};
    EXPECT_EQ(results::fixedTexts(ok, QStringLiteral("Done"), QStringLiteral("Failed"), same).dump(),
              R"({"code":0,"message":"Done","data":{"a":1}})");
    ApiResponse<Json> refused{403, QStringLiteral("Forbidden"), std::nullopt};
    EXPECT_EQ(results::fixedTexts(refused, QStringLiteral("Done"), QStringLiteral("Failed"), same).dump(),
              R"({"code":403,"message":"Forbidden","data":null})");
    // Code 0 without data is not a success here: it gets the failure text, since the service sent
    // no words of its own, yet the code stays 0. A caller that looks at the code alone would take
    // it for a good answer.
    ApiResponse<Json> silent{0, QString(), std::nullopt};
    EXPECT_EQ(results::fixedTexts(silent, QStringLiteral("Done"), QStringLiteral("Failed"), same).dump(),
              R"({"code":0,"message":"Failed","data":null})");

    // The total is counted from the list, 3 for three items, while offset 0 and limit 50 are the
    // same for the empty list below.
    EXPECT_EQ(results::listWrapper("orders", j(R"([{"id":1},{"id":2},{"id":3}])")).dump(),
              R"({"orders":[{"id":1},{"id":2},{"id":3}],"total":3,"offset":0,"limit":50})");
    Json devices = results::listWrapper("devices", Json::array());
    devices["device_limit"] = 5;
    EXPECT_EQ(devices.dump(), R"({"devices":[],"total":0,"offset":0,"limit":50,"device_limit":5})");

    EXPECT_EQ(results::caught(QStringLiteral("Failed to get orders"), std::runtime_error("boom")).dump(),
              R"({"code":500,"message":"Failed to get orders: boom","data":null})");
    LastGoodCopy figures;
    figures.remember(j(R"({"tier":1})"));
    EXPECT_EQ(figures.caughtAnswer(QStringLiteral("Failed to get affiliate info"), std::runtime_error("boom")).dump(),
              R"({"code":500,"message":"Failed to get affiliate info: boom. Using cached data.","data":{"tier":1}})");
}

// The orders keep their last good list: no failure of the network or the service
// replaces it, only the next good answer does.
class LastGoodCopyTest : public ManualClockSimFixture {
protected:
    // The order list needs a session, and without a token it would be refused locally with 401
    // before any scripted answer was used. The token goes to the service, which passes it on when
    // the group is asked for.
    void SetUp() override {
        ManualClockSimFixture::SetUp();
        service.setToken(QStringLiteral("tok-A"));
    }

    QCoro::Task<Json> loadOrders() {
        // The slot makes the final answer out of the response: good data is wrapped and kept as
        // the new copy, while a failure keeps its code and text and is filled up with the copy, if
        // there is one.
        const auto response = co_await service.group<OrderApi>().list();
        const std::function<Json(const Json&)> wrap = [](const Json& orders) {
            return results::listWrapper("orders", orders);
        };
        co_return service.lastGood(ApiService::CopySlot::orders)
            .answer<Json>(response, QStringLiteral("Orders retrieved successfully"),
                          QStringLiteral("Failed to get orders"), wrap);
    }

    // Runs the load, moving the manual clock to each timer the routine waits on.
    Json drive() {
        auto running = launch(loadOrders());
        while (!running->done) {
            // The simulator's answer first, then on to the routine's next timer.
            spinUntil([&] { return running->done; }, 20);
            if (running->done) break;
            // A request that the network never settles would keep this loop running for good, so a
            // failed wait ends it with an exception.
            if (!waitForNetwork(&sim)) throw std::runtime_error("the simulator never answered");
            // An answer that has arrived is delivered before the clock moves. Advancing first
            // could fire the request's time limit and turn a good answer into a time-out.
            drainEvents();
            if (!running->done && clock().nextDueIn() > 0) clock().advance(clock().nextDueIn());
        }
        return *running->result;
    }

    void scriptOrders(ScriptedAnswer answer) {
        // Scripts left from the round before are dropped, so the next load meets this answer
        // alone.
        sim.resetControl();
        sim.script(QStringLiteral("GET"), Simulator::api(QStringLiteral("/order")), std::move(answer));
    }

    ApiService service{client};
};

TEST_F(LastGoodCopyTest, PassingFaultsAnswerTheCopyAndNeverWipeIt) {
    // Without a copy a failure answers the failure.
    scriptOrders(ScriptedAnswer::respond(sim::SimResponse::raw(503, "text/html", "<html>down</html>")));
    EXPECT_EQ(drive().dump(), R"({"code":503,"message":"HTTP error 503","data":null})");

    scriptOrders(ScriptedAnswer::envelope(0, QStringLiteral("ok"), j(R"({"orders":[{"id":1,"status":"paid"}]})")));
    const Json good = drive();
    EXPECT_EQ(good["code"], 0);
    EXPECT_EQ(good["message"], "Orders retrieved successfully");
    // The id went out as the number 1 and comes back as the text "1": the orders are read into
    // their model and written out again, not passed through.
    EXPECT_EQ(good["data"]["orders"][0]["id"], "1");
    // The expected data of a failed load is the good data plus fromCache. The mark belongs to the
    // answer alone; the stored copy is compared with the unmarked data further down.
    Json cached = good["data"];
    cached["fromCache"] = true;

    struct Fault {
        const char* name;
        ScriptedAnswer answer;
        int code;
        QString message;
    };
    // The code in the answer is not always the one received: a 500 whose message speaks of a rate
    // limit is reported as 429, a time-out as 408 and a broken connection as -1. Rows with an
    // empty message have only their code and data checked.
    const Fault faults[] = {
        {"rate limit", ScriptedAnswer::envelope(429, QStringLiteral("Too many requests")), 429,
         LastGoodCopy::kRateLimitedText},
        {"rate limit in the message", ScriptedAnswer::envelope(500, QStringLiteral("RATE LIMIT reached")), 429,
         LastGoodCopy::kRateLimitedText},
        {"server error", ScriptedAnswer::respond(sim::SimResponse::raw(503, "text/html", "<html>down</html>")), 503,
         QStringLiteral("HTTP error 503")},
        {"service failure", ScriptedAnswer::envelope(1, QString()), 1, QStringLiteral("Failed to get orders")},
        {"unreadable answer", ScriptedAnswer::envelope(0, QStringLiteral("ok"), j(R"({"orders":[7]})")), 500,
         QString()},
        {"time-out", ScriptedAnswer::never(0), 408, QStringLiteral("Request timeout")},
        {"network", ScriptedAnswer::reset(0), -1, QString()},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        scriptOrders(fault.answer);
        const Json answer = drive();
        EXPECT_EQ(answer["code"], fault.code);
        if (!fault.message.isEmpty()) {
            EXPECT_EQ(answer["message"], fault.message.toStdString());
        }
        // Both halves matter in each round: the answer carries the marked copy, and the slot still
        // holds the unmarked one. If a fault overwrote the slot, the following rounds would have
        // nothing good to answer with.
        EXPECT_EQ(answer["data"], cached);
        EXPECT_EQ(service.lastGood(ApiService::CopySlot::orders).value(), good["data"]);
    }

    // The next good answer replaces the copy; signing out forgets it.
    scriptOrders(ScriptedAnswer::envelope(0, QStringLiteral("ok"), j(R"([{"id":2}])")));
    // The new list takes the place of the old one and is not merged with it: order 2 stands first
    // and the total is 1.
    EXPECT_EQ(drive()["data"]["orders"][0]["id"], "2");
    EXPECT_EQ(service.lastGood(ApiService::CopySlot::orders).value().value()["total"], 1);
    service.forgetLastGoodCopies();
    EXPECT_FALSE(service.lastGood(ApiService::CopySlot::orders).has());
}

TEST_F(LastGoodCopyTest, ReferralFiguresAnswerTheirCopyUnmarked) {
    // Used directly, rateLimitedAnswer and failureAnswer return the copy as it was remembered,
    // without the fromCache that the orders' answer adds.
    LastGoodCopy& copy = service.lastGood(ApiService::CopySlot::affiliate);
    copy.remember(j(R"({"tier":2})"));
    EXPECT_EQ(copy.rateLimitedAnswer().dump(),
              R"({"code":429,"message":"Rate limit exceeded. Using cached data.","data":{"tier":2}})");
    EXPECT_EQ(copy.failureAnswer(-1, QStringLiteral("Network error: x"))["data"].dump(), R"({"tier":2})");
}

}  // namespace
}  // namespace nimbara::test
