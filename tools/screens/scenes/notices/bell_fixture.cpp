/*
 * Puts a signed-in dashboard on a stage with a chosen number of notices. The constructor creates
 * the simulator account and gives the service its token and user once. Each show() then resets the
 * popup's flow and store, refills the simulator's notices, loads them through the ApiProvider and
 * saves which ones count as seen. The screen is made last, when that data and both providers are
 * in place.
 */
#include "tools/screens/scenes/notices/bell_fixture.h"

#include "app/connection/home/home_screen.h"
#include "app/notices/bell/notice_popup_flow.h"
#include "app/notices/bell/notice_popup_store.h"
#include "platform/seams/time_source.h"
#include "simulator/service_state.h"
#include "tools/screens/fixtures/scratch_preferences.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

namespace nimbara::screens {

namespace {

// Titles and contents are paired by index, and show() wraps around with % 5, so both arrays must
// keep the same five entries in the same order.
const char* const kTitles[] = {"Scheduled maintenance in Frankfurt", "New locations: Lisbon and Warsaw",
                               "Faster connections on mobile networks", "Holiday support hours",
                               "Price update for quarterly plans"};
const char* const kContents[] = {
    "Nodes in Frankfurt restart on Sunday between 02:00 and 02:20 UTC. Connections move to nearby nodes by themselves.",
    "Two new countries are available in the server picker. Automatic selection will include them from today.",
    "We tuned the distributed node algorithm for networks that change often; reconnecting should be quicker.",
    "Support answers within 48 hours between 24 December and 2 January.",
    "Quarterly plans cost a little less from next month; your running membership is not affected."};

// Key and set are taken by value, so the coroutine keeps its own copies for as long as the save is
// pending.
QCoro::Task<> saveSeen(QString key, NoticeSeenSet seen) {
    QCoro::Task<> saving = NoticePopupStore::save(key, seen);
    co_await std::move(saving);
}

}  // namespace

BellFixture::BellFixture(Stage&) {
    auto& account = service_.state().createAccount(QStringLiteral("shots@nimbara.test"), QString(),
                                                   QStringLiteral("password123"), QStringLiteral("active"));
    service_.service().setToken(service_.state().issueToken(account, std::nullopt));
    service_.service().setUser(
        nlohmann::ordered_json{{"id", account.id}, {"email", "shots@nimbara.test"}, {"status", "active"}});
}

HomeScreen* BellFixture::show(Stage& stage, int count, bool seen) {
    stage.make<ScratchPreferences>(stage);
    NoticePopupFlow::resetForTesting();
    NoticePopupStore::resetForTesting();
    sim::ServiceState& state = service_.state();
    sim::ServiceState::Account* account = state.findByEmail(QStringLiteral("shots@nimbara.test"));
    if (!account) throw SceneFailure(QStringLiteral("the simulator lost the account"));
    // The account and the service are kept between calls, so notices and read marks from an
    // earlier show() are removed before new ones are added.
    state.notices.clear();
    account->readNotices.clear();
    // Five hours apart, the newest a month before the app's clock.
    const QDateTime base = TimeSource::instance().nowUtc().addDays(-30);
    // Notice 0 is the oldest, at the base time. For i = 7 the id is 1007, the text is the third
    // pair (7 % 5 = 2) and the time is 35 hours after the base. With 120 notices the last is 595
    // hours after it, just under 25 days, so it still lies before the clock's present.
    for (int i = 0; i < count; ++i)
        state.notices.push_back({1000 + i, QString::fromUtf8(kTitles[i % 5]), QString::fromUtf8(kContents[i % 5]),
                                 base.addSecs(qint64(i) * 3600 * 5)});
    ApiProvider& holder = service_.holder();
    stage.await(holder.loadNotices(), QStringLiteral("the notices"));
    // When seen is false the set stays empty but is saved all the same, so the stored value
    // matches what the state asked for.
    NoticeSeenSet marked;
    if (seen)
        for (const auto& notice : state.notices) marked.add(QString::number(notice.id));
    stage.await(saveSeen(noticePopupSeenKey(&holder), marked), QStringLiteral("the seen notices"));

    stage.provide(&connection_.ziz());
    stage.provide(&holder);
    return stage.show(new HomeScreen);
}

}  // namespace nimbara::screens
