/*
 * Prepares the simulator, the member's session and the settings for one state of a page scene.
 * begin() first finishes and clears what an earlier state left, then makes new preferences and
 * settings, signs in if needed and loads the emptied notice list before handing both providers to
 * the stage. member() looks the account up at each call, and setAdministrator() changes its role
 * and refreshes the session so the client learns of it.
 */
#include "tools/screens/scenes/notices/pages_fixture.h"

#include "app/account/state/api_provider.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/settings/settings_provider.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tools/screens/fixtures/scratch_preferences.h"
#include "tools/screens/scene_failure.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

const QString kMember = QStringLiteral("member@nimbara.test");

}  // namespace

NoticePagesFixture::NoticePagesFixture(Stage&) {}

sim::ServiceState::Account& NoticePagesFixture::member() {
    sim::ServiceState::Account* account = state().findByEmail(kMember);
    if (!account) throw SceneFailure(QStringLiteral("the simulator lost its member"));
    return *account;
}

void NoticePagesFixture::setAdministrator(Stage& stage, bool administrator) {
    member().role = administrator ? QStringLiteral("admin") : QStringLiteral("user");
    // The role comes with the user record.
    stage.await(holder().refreshSession(), QStringLiteral("the member's session"));
}

SettingsProvider& NoticePagesFixture::begin(Stage& stage) {
    // What an earlier state held is answered, and a hold it left unused is forgotten.
    simulator().release();
    // Released answers are waited for before the control is reset and the notices are cleared, so
    // no late answer lands in the new state.
    stage.waitUntil([] { return sharedHttpClient()->inFlight() == 0; }, QStringLiteral("the answers held before"));
    simulator().resetControl();
    state().notices.clear();
    stage.make<ScratchPreferences>(stage);
    auto& settings = stage.make<SettingsProvider>();
    stage.await(settings.ready(), QStringLiteral("the settings"));
    ApiProvider& account = holder();
    // The holder lives as long as the fixture while the settings are made anew for each state, so
    // it must be pointed at the new ones before anything else uses it.
    account.attachSettings(&settings);
    // A session from an earlier state on the same fixture is kept; the sign-in runs only when
    // there is none.
    if (!account.isSignedIn()) signIn(stage, account, kMember, QStringLiteral("password123"));
    stage.await(account.loadNotices(), QStringLiteral("the notices"));
    stage.provide(&account);
    stage.provide(&settings);
    return settings;
}

}  // namespace nimbara::screens
