// The account pages in each of their states.
#include "app/account/screens/details/account_screen.h"
#include "app/account/screens/devices/devices_screen.h"
#include "app/account/screens/login/login_screen.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/account/screens/registration/register_screen.h"
#include "app/notices/rating/rating_card.h"
#include "tools/screens/scene.h"
#include "tools/screens/fixtures/simulated_service.h"
#include "tools/screens/scenes/account/account_fixture.h"
#include "tools/screens/stage.h"

namespace nimbara::screens {

namespace {

// `page` in the window under `holder`, its entrance under way.
template <typename P>
P* showUnder(Stage& stage, ApiProvider& holder, P* page) {
    // The holder goes onto the stage before the page, so it is in place by the time the page is
    // shown.
    stage.provide(&holder);
    stage.show(page);
    // Callers fill fields and open dialogs half a second after the page appears, not in its first
    // frame.
    stage.advance(500);
    // The page comes back as its own type, so a state can call its methods directly on the result.
    return page;
}

// States call this several times and rely on getting the same fixture: one call signs the user in,
// the next takes the holder that must have that user.
AccountFixture& offline(Stage& stage) { return stage.fixture<AccountFixture>(); }

// The first four states need no answer and use the holder without an endpoint; only the mailed
// code's step goes through the simulator.
const SceneRegistration login{
    {QStringLiteral("login"),
     {
         {QStringLiteral("empty"), [](Stage& stage) { showUnder(stage, offline(stage).holder(), new LoginScreen); }},
         {QStringLiteral("filled"),
          [](Stage& stage) {
              auto* page = showUnder(stage, offline(stage).holder(), new LoginScreen);
              AccountFixture::fill(page, "login-identifier", AccountFixture::kMember);
              AccountFixture::fill(page, "login-password", AccountFixture::kMemberPassword);
          }},
         {QStringLiteral("errors"),
          [](Stage& stage) {
              auto* page = showUnder(stage, offline(stage).holder(), new LoginScreen);
              // The address has no dot after the @ and the password stays empty, so signIn() is
              // called on incomplete input.
              AccountFixture::fill(page, "login-identifier", QStringLiteral("member@nimbara"));
              // No wait follows, because nothing is sent: what the picture shows has to come from
              // the page itself.
              page->signIn();
          }},
         {QStringLiteral("reset"),
          [](Stage& stage) {
              auto* page = showUnder(stage, offline(stage).holder(), new LoginScreen);
              // The log-in field already holds an address when the reset opens; in the reset-code
              // state it is empty and the address goes into the reset form's own field.
              AccountFixture::fill(page, "login-identifier", AccountFixture::kMember);
              page->openPasswordReset();
          }},
         // The mailed code's step, reached through the simulator.
         {QStringLiteral("reset-code"),
          [](Stage& stage) {
              // Takes the simulator's holder directly, since liveMember() would sign the member in
              // and this page is for someone who is signed out.
              auto* page = showUnder(stage, stage.fixture<SimulatedService>().holder(), new LoginScreen);
              page->openPasswordReset();
              AccountFixture::fill(page, "login-reset-email", AccountFixture::kMember);
              // Both password fields get the same text, so the confirmation matches and the
              // request can go out.
              AccountFixture::fill(page, "login-new-password", QStringLiteral("new-password-1"));
              AccountFixture::fill(page, "login-confirm-password", QStringLiteral("new-password-1"));
              page->sendResetCode();
              // The answer comes after sendResetCode() has returned, so the wait is for the page's
              // own step to become 1 and not for a fixed time.
              stage.advanceUntil([page] { return page->resetStep() == 1; }, QStringLiteral("the reset code step"));
          }},
     }}};

// Only the code state submits something the service must answer; the other two stay on the holder
// without an endpoint.
const SceneRegistration registration{
    {QStringLiteral("register"),
     {
         {QStringLiteral("empty"), [](Stage& stage) { showUnder(stage, offline(stage).holder(), new RegisterScreen); }},
         {QStringLiteral("code"),
          [](Stage& stage) {
              auto* page = showUnder(stage, stage.fixture<SimulatedService>().holder(), new RegisterScreen);
              // The mode is chosen before the fields are filled, as they belong to the e-mail form
              // and fill() throws on a field it cannot find.
              page->setMode(RegisterScreen::SignupMode::email);
              // Not kMember, because that address already belongs to the simulator's member and
              // this is a new registration.
              AccountFixture::fill(page, "register-email", QStringLiteral("new.user@nimbara.test"));
              AccountFixture::fill(page, "register-password", QStringLiteral("secret-pass-1"));
              AccountFixture::fill(page, "register-confirm-password", QStringLiteral("secret-pass-1"));
              page->onSubmit();
              stage.advanceUntil([page] { return page->codePageShown(); }, QStringLiteral("the registration code step"));
          }},
         {QStringLiteral("email-errors"),
          [](Stage& stage) {
              auto* page = showUnder(stage, offline(stage).holder(), new RegisterScreen);
              page->setMode(RegisterScreen::SignupMode::email);
              // Three things are wrong at once: no dot after the @, a password of five characters
              // and, as it is never filled, an empty confirmation.
              AccountFixture::fill(page, "register-email", QStringLiteral("new.user@nimbara"));
              AccountFixture::fill(page, "register-password", QStringLiteral("short"));
              page->onSubmit();
          }},
     }}};

const SceneRegistration profile{
    {QStringLiteral("profile"),
     {
         {QStringLiteral("signed-out"),
          [](Stage& stage) {
              // Signing out first makes the state independent of what the fixture held before.
              offline(stage).signOut();
              showUnder(stage, offline(stage).holder(), new ProfileScreen(true));
          }},
         {QStringLiteral("signed-in"),
          [](Stage& stage) {
              // The user is set before the page is built, so the page never has to change from
              // signed out to signed in.
              offline(stage).signIn();
              showUnder(stage, offline(stage).holder(), new ProfileScreen);
          }},
         {QStringLiteral("logout-dialog"),
          [](Stage& stage) {
              offline(stage).signIn();
              // showUnder() returns after its half second, so the dialog opens over a page that is
              // already in the window.
              showUnder(stage, offline(stage).holder(), new ProfileScreen)->openLogoutDialog();
          }},
         // The rating sheet with the member's earlier four stars, from the simulator.
         {QStringLiteral("rating-dialog"),
          [](Stage& stage) {
              ApiProvider& live = AccountFixture::liveMember(stage);
              // Waits until the rating is stored before the page exists; otherwise the sheet could
              // load before there are four stars to show.
              stage.await(live.submitRating(4), QStringLiteral("the earlier rating"));
              auto* page = showUnder(stage, live, new ProfileScreen);
              page->openRating();
              // The search for the card starts at the window, since a sheet need not be a child of
              // the page.
              QWidget* window = stage.window();
              stage.advanceUntil(
                  [window] {
                      // Looked up again at each check, because the card may not exist yet: a null
                      // result counts as not ready, and so does a card still loading.
                      auto* card = window->findChild<RatingCard*>();
                      return card && !card->isLoading();
                  },
                  QStringLiteral("the rating card"));
          }},
     }}};

// Deletion is shown for both kinds of account: signIn() gives a user with an e-mail address,
// signIn(true) one with only a username.
const SceneRegistration account{
    {QStringLiteral("account"),
     {
         {QStringLiteral("details"),
          [](Stage& stage) {
              offline(stage).signIn();
              showUnder(stage, offline(stage).holder(), new AccountScreen);
          }},
         {QStringLiteral("delete-password"),
          [](Stage& stage) {
              offline(stage).signIn();
              showUnder(stage, offline(stage).holder(), new AccountScreen)->onDeletePressed();
          }},
         // An e-mail account's mailed code, reached through the simulator.
         {QStringLiteral("delete-code"),
          [](Stage& stage) {
              auto* page = showUnder(stage, AccountFixture::liveMember(stage), new AccountScreen);
              page->onDeletePressed();
              // The password must be the one liveMember() signed in with, since the simulator
              // answers this step.
              AccountFixture::fill(page, "account-delete-password", AccountFixture::kMemberPassword);
              page->continueDeletion();
              // Continuing depends on the simulator's answer, so the picture waits until the page
              // reports the code step.
              stage.advanceUntil([page] { return page->codeStep(); }, QStringLiteral("the deletion code step"));
          }},
         {QStringLiteral("delete-username"),
          [](Stage& stage) {
              // This user has no e-mail address, so there is nowhere to mail a code to.
              offline(stage).signIn(true);
              showUnder(stage, offline(stage).holder(), new AccountScreen)->onDeletePressed();
          }},
     }}};

const SceneRegistration devices{
    {QStringLiteral("devices"),
     {
         {QStringLiteral("empty"),
          [](Stage& stage) {
              offline(stage).signOut();
              // An empty list is set outright, before the page is shown, so the page has it from
              // the start.
              offline(stage).service().setDevices({});
              showUnder(stage, offline(stage).holder(), new DevicesScreen);
          }},
         {QStringLiteral("list"),
          [](Stage& stage) {
              offline(stage).signOut();
              // The same value as the first sample device's serial, the entry marked as current,
              // so the id and the mark point to one device.
              offline(stage).service().setDeviceId(QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4E3732"));
              offline(stage).service().setDevices(AccountFixture::sampleDevices());
              showUnder(stage, offline(stage).holder(), new DevicesScreen);
          }},
         {QStringLiteral("dialog"),
          [](Stage& stage) {
              offline(stage).signOut();
              offline(stage).service().setDevices(AccountFixture::sampleDevices());
              // Entry 1 is the phone with the long name, which is not the current device. The
              // temporary list lasts until the end of this statement.
              showUnder(stage, offline(stage).holder(), new DevicesScreen)
                  ->openDetails(AccountFixture::sampleDevices()[1]);
          }},
     }}};

}  // namespace

}  // namespace nimbara::screens
