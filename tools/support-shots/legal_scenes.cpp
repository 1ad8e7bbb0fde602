// The legal documents over the profile: the user agreement and the privacy policy from
// the service, and the fallback when there is neither a service nor a stored copy.
#include "app/account/screens/profile/profile_screen.h"
#include "app/shell/actions/settings_actions.h"
#include "simulator/scripted_answer.h"
#include "tools/support-shots/shot_stage.h"

namespace nimbara::shots {

namespace {

// Builds three pictures' worth of legal dialogs: each state first sets what the simulator's
// service answers, then showOver puts a new profile page on the stage and opens one document over
// it. The service and the settings outlive a single picture, so each state sets the legal answer
// itself instead of relying on what the state before it left.
const char* kTerms =
    "Terms of Use\n\n1. The service. Nimbara gives you an encrypted connection to servers in several countries. You may "
    "use it on as many devices as your plan allows.\n\n2. Your account. Keep your password to yourself. You are "
    "responsible for what is done with your account.\n\n3. Fair use. Do not use the service to attack other networks, "
    "to send unsolicited mail or to break the law of the country you are in.\n\n4. Payments. Plans renew only when you "
    "buy them again. A plan that has started cannot be refunded, except where the law says otherwise.";
const char* kPrivacy =
    "Privacy Policy\n\nWe keep no logs of the traffic that passes through the nodes. To count your monthly allowance we "
    "keep the amount of data you used, summed per day, for 90 days.\n\nYour e-mail address is used to sign in and to "
    "send you verification codes, never for advertising.";

void showOver(ShotStage& stage, bool privacy) {
    // No notices: the profile's bell brings up no popup over the dialog.
    stage.service().notices.clear();
    // Runs after the list is emptied, so that the holder loads the empty list before the page is
    // built.
    stage.run(stage.holder().loadNotices());
    auto* page = new ProfileScreen;
    stage.show(page);
    // A QCoro task starts as soon as it is called, so the page has to be on the stage by now; run
    // then sees the opening through before the stage settles.
    QCoro::Task<> open = privacy ? SettingsActions::showPrivacyPolicy(page) : SettingsActions::showUserAgreement(page);
    stage.run(std::move(open));
    stage.settle();
}

// Both texts go out together, so the same answer serves either dialog.
void publish(ShotStage& stage) {
    Json legal = Json::object();
    legal["id"] = 3;
    legal["hash"] = "a1b2c3";
    legal["user_agreement"] = kTerms;
    legal["privacy_policy"] = kPrivacy;
    stage.service().legal = legal;
}

}  // namespace

std::vector<ShotState> legalStates() {
    return {
        {QStringLiteral("legal-terms"),
         [](ShotStage& stage) {
             publish(stage);
             showOver(stage, false);
         }},
        {QStringLiteral("legal-privacy"),
         [](ShotStage& stage) {
             publish(stage);
             showOver(stage, true);
         }},
        {QStringLiteral("legal-unavailable"),
         [](ShotStage& stage) {
             stage.service().legal = Json();
             // The two states before this one use the same settings, and a document stored then
             // would stand in for the fallback. The clearing therefore comes before the dialog
             // opens.
             stage.run(stage.settings().clearAll());
             showOver(stage, true);
         }},
    };
}

}  // namespace nimbara::shots
