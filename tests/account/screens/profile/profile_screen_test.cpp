#include "account/actions/actions_fixture.h"
#include "app/account/screens/profile/profile_screen.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/dialogs/dialog_action.h"
#include "app/shell/ui/views/elided_label.h"

#include <nlohmann/json.hpp>

#include <QLabel>

namespace nimbara::test {
namespace {

class ProfileScreenTest : public ActionsFixture {
protected:
    void open(int width = 834) {
        page->resize(width, 1194);
        page->show();
        screen = new ProfileScreen(false, page.get());
        screen->resize(width, 1194);
        screen->show();
        settle(20);
    }
    template <typename T>
    T* child(const QString& name) const {
        const auto all = page->window()->findChildren<T*>(name);
        return all.isEmpty() ? nullptr : all.back();
    }

    void waitSignedOut() {
        drive(time, [](ProfileScreenTest* self) -> QCoro::Task<bool> {
            for (int i = 0; i < 100 && self->holder->isSignedIn(); ++i) co_await TimeSource::instance().sleep(10);
            co_await TimeSource::instance().sleep(200);
            co_return true;
        }(this));
    }

    std::shared_ptr<const AppLocalizations> t = AccountActions::texts(nullptr);
    ProfileScreen* screen = nullptr;
};

TEST_F(ProfileScreenTest, MembershipStatusAndRegistrationTexts) {
    ASSERT_TRUE(signInMember());
    struct Case {
        std::optional<Json> membership;
        QString status;
    };
    const Case cases[] = {
        {Json{{"status", "trial"}}, QStringLiteral("Trial")},
        {Json{{"status", "active"}}, QStringLiteral("Member")},
        {Json{{"status", "paused"}}, QStringLiteral("Expired")},
        {Json::object(), QStringLiteral("Expired")},
    };
    for (const Case& c : cases) {
        run(holder->applyMembership(*c.membership));
        EXPECT_EQ(ProfileScreen::statusText(*holder), c.status) << c.membership->dump();
    }
    const QString registered = ProfileScreen::registrationText(*holder);
    EXPECT_LE(registered.size(), 10);
}

TEST_F(ProfileScreenTest, SignedOutShowsTheSignInCardAndTheLinks) {
    open();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("profile-sign-in-card")));
    for (const char* key : {"profile-wallet-entry", "profile-orders-entry", "profile-devices-entry",
                            "profile-referral-entry"})
        EXPECT_TRUE(child<QWidget>(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-logout-entry")));
}

TEST_F(ProfileScreenTest, SignedInCardAndSignOut) {
    ASSERT_TRUE(signInMember());
    run(holder->loadDevices());
    open();
    ASSERT_TRUE(child<QWidget>(QStringLiteral("profile-membership-card")));
    EXPECT_TRUE(child<ElidedLabel>(QStringLiteral("profile-identifier"))->text().endsWith(kMemberEmail));
    EXPECT_EQ(child<ElidedLabel>(QStringLiteral("profile-devices-entry-subtitle"))->text(),
              QString::number(holder->devices().size()));

    screen->openLogoutDialog();
    settle(20);
    EXPECT_EQ(child<QLabel>(QStringLiteral("profile-logout-message"))->text(), t->logoutConfirmMessage());
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    waitSignedOut();
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(shown(), t->loggedOutSuccessfully());
    EXPECT_EQ(navigator.visited, QStringList{QStringLiteral("/profile")});
    settle(20);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("profile-logout-entry")));
}

TEST_F(ProfileScreenTest, AGuestIsWarnedAndSignedOutLocally) {
    ASSERT_TRUE(run(holder->createGuestSilently()));
    open();
    EXPECT_TRUE(child<ElidedLabel>(QStringLiteral("profile-identifier"))->text().endsWith(t->notAvailableLabel()));
    screen->openLogoutDialog();
    settle(20);
    EXPECT_EQ(child<QLabel>(QStringLiteral("profile-logout-message"))->text(), t->guestDataWarning());
    const int before = sim.totalHits();
    child<DialogAction>(QStringLiteral("profile-logout-confirm"))->click();
    waitSignedOut();
    EXPECT_FALSE(holder->isSignedIn());
    EXPECT_EQ(sim.totalHits(), before);  // a guest's sign-out stays local
}

TEST_F(ProfileScreenTest, WithoutAHolderOnlyServiceUnavailable) {
    QWidget orphan;
    auto* alone = new ProfileScreen(false, &orphan);
    orphan.show();
    settle(20);
    EXPECT_TRUE(alone->findChild<QLabel*>(QStringLiteral("profile-unavailable")));
}

}  // namespace
}  // namespace nimbara::test
