/*
 * Builds the dashboard from fixed JSON and real state holders. The constructor does what is needed
 * once, the log and the session token; show() makes new settings and account holders, loads them
 * step by step and only then shows the page. The order inside show() matters, as each step works
 * on what the one before has finished. scrollTo() adjusts the page afterwards.
 */
#include "tools/screens/scenes/connection/dashboard_fixture.h"

#include "app/account/state/api_provider.h"
#include "app/connection/home/home_screen.h"
#include "app/backend/models/server_entry.h"
#include "app/shell/settings/settings_provider.h"
#include "app/shell/ui/views/refreshable_page.h"
#include "tools/screens/fixtures/scratch_preferences.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

#include <QScrollArea>
#include <QScrollBar>

namespace nimbara::screens {

namespace {

using Json = nlohmann::ordered_json;

Json fixtureServers() {
    // Zone, city and country code. The United States and Germany have two servers each, which
    // gives a country with more than one.
    const char* nodes[][3] = {{"us1", "Los Angeles", "US"}, {"us2", "New York", "US"}, {"de1", "Frankfurt", "DE"},
                              {"de2", "Berlin", "DE"},      {"gb1", "London", "GB"},     {"jp1", "Tokyo", "JP"},
                              {"sg1", "Singapore", "SG"},   {"ca1", "Toronto", "CA"}};
    Json list = Json::array();
    int id = 0;
    // The ids run from 1 to 8 in the order of the table, as the counter is raised before use.
    for (const auto& node : nodes)
        list.push_back(ServerEntry::fromServerNode(
            {{"id", ++id}, {"zone", node[0]}, {"addr", ""}, {"city", node[1]}, {"country", node[2]}}));
    return list;
}

Json member(bool guest) {
    Json user{{"id", 1042}, {"uuid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}, {"registration_date", "2026-03-02T08:15:00Z"}};
    user["status"] = guest ? "guest" : "active";
    if (guest)
        user["username"] = "guest_5d1f";
    else
        user["email"] = "alexandra.montgomery@nimbara.test";
    return user;
}

Json membership(bool overQuota) {
    // Over the quota, 50.3 of 50 GB are used, otherwise 18.7 of 50. The flags below come from the
    // same argument, so they agree with the figures.
    Json usage{{"month_bytes", overQuota ? 50'300'000'000LL : 18'700'000'000LL},
               {"cap_bytes", 50'000'000'000LL},
               {"show_warning", overQuota},
               {"over_quota", overQuota},
               {"allowed_countries", Json::array({"US", "DE", "GB"})},
               {"resets_at", "2027-01-01T00:00:00Z"}};
    return Json{{"id", 88}, {"status", "active"}, {"expired_at", "2099-01-01T00:00:00Z"}, {"paid", true}, {"usage", usage}};
}

// Each level letter used (I, D, W, E, V) occurs at least once, and the one long entry shows how
// the panel copes with a line wider than itself.
const char* const kLogLines[] = {
    "[08:41:02.114] [I] service starting",
    "[08:41:02.120] [D] route 0.0.0.0/0 via utun",
    "[08:41:02.388] [W] dns: upstream slow, retrying",
    "[08:41:02.512] [I] outbound auto -> de1 (52 ms)",
    ("[08:41:03.007] [E] dial tcp jp1: connection timed out after 4000 ms while the handshake with the server was "
     "still pending, so the member is skipped"),
    "[08:41:03.210] [V] packet flow ready",
    "[08:41:03.215] [I] STARTED",
};

}  // namespace

DashboardFixture::DashboardFixture(Stage&) : service_(client_) {
    // Done here and not in show(), so showing the dashboard again does not repeat the log.
    for (const char* line : kLogLines) connection_.ziz().appendLogText(QString::fromLatin1(line) + u'\n');
    service_.setToken(QStringLiteral("screenshot-session"));
}

DashboardFixture::Shown DashboardFixture::show(Stage& stage, const Account& account) {
    // Back to a known status first; states that need another one set it after show() returns.
    connection_.setStatus(QStringLiteral("STOPPED"));
    // Comes before the settings holder, which would otherwise be created over other preferences.
    stage.make<ScratchPreferences>(stage);
    auto& settings = stage.make<SettingsProvider>();
    // Loading must be over before the server list is saved, or the loaded values could replace it.
    stage.await(settings.ready(), QStringLiteral("the settings"));
    stage.await(settings.saveServerList(fixtureServers()), QStringLiteral("the server list"));
    // The account holder is built on this service next, so the user has to be there already.
    service_.setUser(member(account.guest));
    auto& api = stage.make<ApiProvider>(service_);
    api.attachSettings(&settings);
    api.setZiz(&connection_.ziz());
    stage.await(api.applyMembership(membership(account.overQuota)), QStringLiteral("the membership"));
    // An empty zone skips both calls, which leaves the selection automatic. Otherwise the code,
    // such as "DE", serves as label and as selection.
    if (!account.zone.isEmpty()) {
        api.setZoneLabel(account.zone);
        api.selectZone(account.zone);
    }
    // All three holders are on the stage before the page is created.
    stage.provide(&settings);
    stage.provide(&connection_.ziz());
    stage.provide(&api);
    auto* page = stage.show(new HomeScreen);
    stage.advance(3'000);
    return {page, &settings, &api};
}

void DashboardFixture::scrollTo(Stage& stage, HomeScreen* page, bool end) {
    auto* scroll = page->findChild<RefreshablePage*>();
    if (!scroll) return;
    // The bar's maximum follows from the content's height, so the content is resized and pending
    // events run before it is read; with an old maximum the scroll could stop short of the end.
    scroll->scrollView()->widget()->adjustSize();
    stage.runEvents();
    QScrollBar* bar = scroll->scrollView()->verticalScrollBar();
    bar->setValue(end ? bar->maximum() : 0);
}

}  // namespace nimbara::screens
