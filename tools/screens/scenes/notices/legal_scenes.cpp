// The legal documents over the profile: the user agreement and the privacy policy from
// the service, and the fallback when there is neither a service answer nor a stored copy.
#include "app/account/screens/profile/profile_screen.h"
#include "app/root/actions/settings_actions.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "simulator/service_state.h"
#include "tools/screens/scene.h"
#include "tools/screens/scenes/notices/pages_fixture.h"
#include "tools/screens/stage.h"

#include <nlohmann/json.hpp>

namespace nimbara::screens {

namespace {

const char* const kTerms =
    "Terms of Use\n\n1. The service. Nimbara gives you an encrypted connection to servers in several countries. You may "
    "use it on as many devices as your plan allows.\n\n2. Your account. Keep your password to yourself. You are "
    "responsible for what is done with your account.\n\n3. Fair use. Do not use the service to attack other networks, "
    "to send unsolicited mail or to break the law of the country you are in.\n\n4. Payments. Plans renew only when you "
    "buy them again. A plan that has started cannot be refunded, except where the law says otherwise.";
const char* const kPrivacy =
    "Privacy Policy\n\nWe keep no logs of the traffic that passes through the nodes. To count your monthly allowance we "
    "keep the amount of data you used, summed per day, for 90 days.\n\nYour e-mail address is used to sign in and to "
    "send you verification codes, never for advertising.";

// Opens one of the two documents over a profile page and comes back when its sheet is up.
// `privacy` picks the document, and `published` decides whether the simulator has any text to
// give.
void showOverProfile(Stage& stage, bool privacy, bool published) {
    auto& pages = stage.fixture<NoticePagesFixture>();
    pages.begin(stage);
    nlohmann::ordered_json legal;
    // Without publication `legal` stays a null JSON value. It is assigned in both cases because
    // begin() clears the notices but not the legal record, so texts set by an earlier state would
    // otherwise still be there for "unavailable".
    if (published) legal = {{"id", 3}, {"hash", "a1b2c3"}, {"user_agreement", kTerms}, {"privacy_policy", kPrivacy}};
    pages.state().legal = legal;
    ProfileScreen* page = stage.show(new ProfileScreen);
    // Only the chosen branch of the conditional is evaluated, so just one document is opened. The
    // page has to be shown before this, as it is the widget the action and the search for the
    // sheet below work from.
    QCoro::Task<> opening = privacy ? SettingsActions::showPrivacyPolicy(page) : SettingsActions::showUserAgreement(page);
    stage.await(std::move(opening), QStringLiteral("the legal document"));
    // The end of the opening task is not taken as proof of a visible sheet: the state is complete
    // only when ModalSheet::top() finds one for this page.
    stage.advanceUntil([page] { return ModalSheet::top(page) != nullptr; }, QStringLiteral("the legal dialog"));
}

// "unavailable" asks for the privacy policy with nothing published; the other two states differ
// only in the document they open.
const SceneRegistration legal{{QStringLiteral("legal"), {
    {QStringLiteral("terms"), [](Stage& stage) { showOverProfile(stage, false, true); }},
    {QStringLiteral("privacy"), [](Stage& stage) { showOverProfile(stage, true, true); }},
    {QStringLiteral("unavailable"), [](Stage& stage) { showOverProfile(stage, true, false); }},
}}};

}  // namespace

}  // namespace nimbara::screens
